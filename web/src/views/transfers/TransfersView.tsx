// The transfers tab: the link card, the bandwidth chart, batch progress, the task list and its
// controls.
import type { AppSettings, TransferStats, TransferTask } from '../../lib/types';
import type { BandwidthSample } from './chart';

export interface TransfersViewProps {
  tasks: TransferTask[];
  stats: TransferStats;
  history: BandwidthSample[];
  isDragging: boolean;
  authenticated: boolean;
  settings: AppSettings;
  onSettingsChange: (settings: AppSettings) => void;
  onRequireAuth: () => void;
  onRefresh: () => void;
}

export function TransfersView(_props: TransfersViewProps) {
  return null;
}
