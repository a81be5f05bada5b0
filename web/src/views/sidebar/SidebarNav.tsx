// The sidebar's four tab buttons, labelled with the brand's navigation texts; the transfers
// button carries the count of running work.
import type { LucideIcon } from 'lucide-react';
import { Activity, HardDrive, Settings, Share2 } from 'lucide-react';
import { TAB_KEYS, tabNav, type BrandConfig, type TabKey } from './brand';

const TAB_ICONS: Record<TabKey, LucideIcon> = {
  transfers: Activity,
  drive: HardDrive,
  shared: Share2,
  settings: Settings,
};

export interface SidebarNavProps {
  brand: BrandConfig;
  activeTab: TabKey;
  activeCount: number;
  onSelectTab: (tab: TabKey) => void;
}

export function SidebarNav({ brand, activeTab, activeCount, onSelectTab }: SidebarNavProps) {
  return (
    <nav className="sidebar-nav" aria-label="Điều hướng chính">
      {TAB_KEYS.map((tab) => {
        const Icon = TAB_ICONS[tab];
        const active = tab === activeTab;
        const label = tabNav(brand, tab);
        return (
          <button
            key={tab}
            type="button"
            className={active ? 'sidebar-nav-btn active' : 'sidebar-nav-btn'}
            aria-current={active ? 'page' : undefined}
            title={label}
            onClick={() => onSelectTab(tab)}
          >
            <Icon size={16} aria-hidden="true" />
            <span className="sidebar-nav-label truncate">{label}</span>
            {tab === 'transfers' && activeCount > 0 && <span className="sidebar-nav-badge">{activeCount}</span>}
          </button>
        );
      })}
    </nav>
  );
}
