// The left column: brand, tab navigation with the active count, live bandwidth and the account card.
import type { AuthStatus, TransferStats } from '../../lib/types';
import type { BrandConfig, TabKey } from './brand';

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

export function Sidebar(_props: SidebarProps) {
  return null;
}
