// The page's update state machine. Until the updater arrives it stays idle and only reports the
// running version.
export type UpdaterStatus = 'idle' | 'checking' | 'available' | 'up-to-date' | 'error' | 'downloading' | 'installing';

export interface UpdaterState {
  currentVersion: string;
  status: UpdaterStatus;
  availableVersion: string | null;
  releaseNotes: string | null;
  releaseDate: string | null;
  progressPct: number;
  error: string | null;
  dismissed: boolean;
  modalOpen: boolean;
  checkForUpdates: (manual?: boolean) => Promise<void>;
  installUpdate: () => Promise<void>;
  dismissBanner: () => void;
  openModal: () => void;
  closeModal: () => void;
}

export declare function useUpdater(): UpdaterState;
