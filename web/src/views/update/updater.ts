// The update flow against the shell: `createUpdater` answers a small store around the pure
// reducer of updaterModel.ts whose actions talk to the shell's updater (check, install with
// progress events, restart). `useUpdater` holds one per page; tests drive it against a scripted
// shell without React.
import {
  appVersion,
  errorText,
  listen,
  restartApp,
  UPDATE_PROGRESS_EVENT,
  updaterCheck,
  updaterHost,
  updaterInstall,
  type Unlisten,
} from '../../lib/bridge';
import {
  INITIAL_UPDATER_MODEL,
  readUpdateHandle,
  readUpdateProgress,
  updaterReducer,
  type UpdaterEvent,
  type UpdaterModel,
} from './updaterModel';

/** The automatic check runs this long after the page starts, once per page load. */
export const AUTO_CHECK_DELAY_MS = 2500;

export interface Updater {
  getModel(): UpdaterModel;
  /** Calls `onChange` after every change; the answer unsubscribes. */
  subscribe(onChange: () => void): () => void;
  /** Asks the version and host and schedules the automatic check; the answer cancels what is pending. */
  start(): () => void;
  checkForUpdates(manual?: boolean): Promise<void>;
  installUpdate(): Promise<void>;
  dismissBanner(): void;
  openModal(): void;
  closeModal(): void;
}

/** Follows the download's progress reports; the answer removes the handler. */
function onUpdateProgress(handler: (event: UpdaterEvent) => void): Promise<Unlisten> {
  return listen(UPDATE_PROGRESS_EVENT, ({ payload }) => {
    const progress = readUpdateProgress(payload);
    if (progress) handler({ type: 'progress', progress });
  });
}

export function createUpdater(): Updater {
  let model = INITIAL_UPDATER_MODEL;
  let autoCheckDone = false;
  const subscribers = new Set<() => void>();

  const apply = (event: UpdaterEvent) => {
    const next = updaterReducer(model, event);
    if (next === model) return;
    model = next;
    for (const notify of [...subscribers]) notify();
  };

  const checkForUpdates = async (manual = false) => {
    if (model.busy) return;
    apply({ type: 'check-started' });
    try {
      const handle = readUpdateHandle(await updaterCheck());
      apply(handle ? { type: 'check-found', handle, manual } : { type: 'check-empty', manual });
    } catch (reason) {
      apply({ type: 'check-failed', manual, error: errorText(reason) });
    }
  };

  const installUpdate = async () => {
    const { busy, handle } = model;
    if (busy || handle === null) return;
    apply({ type: 'install-started' });
    let unlisten: Unlisten | null = null;
    try {
      // Subscribed before the call, so the first report cannot be missed.
      unlisten = await onUpdateProgress(apply);
      await updaterInstall(handle.version);
      unlisten();
      unlisten = null;
      await restartApp();
    } catch (reason) {
      unlisten?.();
      // The handle stays held: the button offers a retry.
      apply({ type: 'install-failed', error: errorText(reason) });
    }
  };

  return {
    getModel: () => model,
    subscribe(onChange) {
      subscribers.add(onChange);
      return () => subscribers.delete(onChange);
    },
    start() {
      let active = true;
      appVersion().then(
        (version) => {
          if (active && typeof version === 'string' && version !== '') apply({ type: 'version', version });
        },
        () => undefined,
      );
      updaterHost().then(
        (host) => {
          if (active && typeof host === 'string' && host.trim() !== '') apply({ type: 'host', host: host.trim() });
        },
        () => undefined,
      );
      const timer = autoCheckDone
        ? undefined
        : setTimeout(() => {
            autoCheckDone = true;
            void checkForUpdates(false);
          }, AUTO_CHECK_DELAY_MS);
      return () => {
        active = false;
        if (timer !== undefined) clearTimeout(timer);
      };
    },
    checkForUpdates,
    installUpdate,
    dismissBanner: () => apply({ type: 'dismiss-banner' }),
    openModal: () => apply({ type: 'open-modal' }),
    closeModal: () => apply({ type: 'close-modal' }),
  };
}
