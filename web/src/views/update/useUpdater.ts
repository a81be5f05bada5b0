// The page's update state machine, one instance held by `App` and handed to the settings view.
// Until the updater arrives it stays idle: it only asks the shell for the running version, and
// its actions do nothing.
import { useEffect, useMemo, useState } from 'react';
import { appVersion } from '../../lib/bridge';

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

/** Shown until the shell reports the version (and kept when it cannot). */
export const FALLBACK_VERSION = '0.1.0';

const nothing = () => undefined;
const resolved = () => Promise.resolve();

export function useUpdater(): UpdaterState {
  const [currentVersion, setCurrentVersion] = useState(FALLBACK_VERSION);

  useEffect(() => {
    let active = true;
    appVersion().then(
      (version) => {
        if (active && typeof version === 'string' && version !== '') setCurrentVersion(version);
      },
      () => undefined,
    );
    return () => {
      active = false;
    };
  }, []);

  return useMemo(
    () => ({
      currentVersion,
      status: 'idle',
      availableVersion: null,
      releaseNotes: null,
      releaseDate: null,
      progressPct: 0,
      error: null,
      dismissed: false,
      modalOpen: false,
      checkForUpdates: resolved,
      installUpdate: resolved,
      dismissBanner: nothing,
      openModal: nothing,
      closeModal: nothing,
    }),
    [currentVersion],
  );
}
