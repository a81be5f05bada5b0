// The left column: brand, tab navigation with the active count, live bandwidth, the personal photo
// and the account card.
// The root renders one `Sidebar` and hands it the state it holds (tab, brand texts, sign-in status,
// transfer statistics) and the callbacks that do the work; the sidebar itself keeps only whether
// the account switcher is open and its photo card (kept in local storage).
import type { MouseEvent } from 'react';
import { Zap } from 'lucide-react';
import { startDragging } from '../../lib/bridge';
import type { AuthStatus, TransferStats } from '../../lib/types';
import { AccountCard } from './AccountCard';
import { BandwidthBox } from './BandwidthBox';
import { brandSubtitle, brandTitle, DEFAULT_BRAND_CONFIG, type BrandConfig, type TabKey } from './brand';
import { SidebarNav } from './SidebarNav';
import { SidebarPhoto } from './SidebarPhoto';
import './sidebar.css';

export interface SidebarProps {
  activeTab: TabKey;
  onSelectTab: (tab: TabKey) => void;
  brand?: BrandConfig;
  auth: AuthStatus;
  stats: TransferStats;
  activeCount: number;
  authBusy: boolean;
  onQuickSignIn: () => void;
  onSwitchAccount: (email: string) => void;
  onRemoveAccount: (email: string) => void;
  onSignOut: () => void;
}

/** The window has an overlay title bar: the brand block is where the user grabs it. */
function dragWindow(event: MouseEvent) {
  if (event.button !== 0) return;
  startDragging().catch(() => {
    // Outside the desktop window there is nothing to move.
  });
}

export function Sidebar(props: SidebarProps) {
  const brand = props.brand ?? DEFAULT_BRAND_CONFIG;
  const title = brandTitle(brand);
  const subtitle = brandSubtitle(brand);

  return (
    <aside className="sidebar">
      <div className="sidebar-brand" onMouseDown={dragWindow}>
        <div className="sidebar-brand-mark" aria-hidden="true">
          <Zap size={18} color="#ffffff" strokeWidth={2.4} />
        </div>
        <div className="sidebar-brand-text">
          <div className="sidebar-brand-title truncate" title={title}>
            {title}
          </div>
          {subtitle !== null && (
            <div className="sidebar-brand-subtitle truncate" title={subtitle}>
              {subtitle}
            </div>
          )}
        </div>
      </div>

      <SidebarNav
        brand={brand}
        activeTab={props.activeTab}
        activeCount={props.activeCount}
        onSelectTab={props.onSelectTab}
      />

      <BandwidthBox stats={props.stats} />

      <SidebarPhoto />

      <AccountCard
        auth={props.auth}
        authBusy={props.authBusy}
        onQuickSignIn={props.onQuickSignIn}
        onSwitchAccount={props.onSwitchAccount}
        onRemoveAccount={props.onRemoveAccount}
        onSignOut={props.onSignOut}
      />
    </aside>
  );
}
