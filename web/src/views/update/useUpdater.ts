// The page's one update state machine as a hook: `App` calls `useUpdater()` once and hands the
// answer to the settings view, the update dialog, the title-bar pill and the banner. The flow
// itself lives in updater.ts and its transitions in updaterModel.ts.
import { useEffect, useMemo, useState, useSyncExternalStore } from 'react';
import { createUpdater } from './updater';
import type { UpdaterView } from './updaterModel';

export { FALLBACK_VERSION, type UpdaterStatus, type UpdaterView } from './updaterModel';

export interface UpdaterState extends UpdaterView {
  checkForUpdates: (manual?: boolean) => Promise<void>;
  installUpdate: () => Promise<void>;
  dismissBanner: () => void;
  openModal: () => void;
  closeModal: () => void;
}

export function useUpdater(): UpdaterState {
  const [updater] = useState(createUpdater);
  const model = useSyncExternalStore(updater.subscribe, updater.getModel);

  useEffect(() => updater.start(), [updater]);

  return useMemo(
    () => ({
      currentVersion: model.currentVersion,
      updateHost: model.updateHost,
      status: model.status,
      availableVersion: model.availableVersion,
      releaseNotes: model.releaseNotes,
      releaseDate: model.releaseDate,
      progressPct: model.progressPct,
      error: model.error,
      dismissed: model.dismissed,
      modalOpen: model.modalOpen,
      checkForUpdates: updater.checkForUpdates,
      installUpdate: updater.installUpdate,
      dismissBanner: updater.dismissBanner,
      openModal: updater.openModal,
      closeModal: updater.closeModal,
    }),
    [model, updater],
  );
}
