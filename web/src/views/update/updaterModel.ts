// The update state machine's data and its transitions as one pure reducer, apart from React and
// the shell: `updaterReducer` takes the model and one thing that happened (a check started or
// ended, a progress report, a button) and answers the next model. The controller in updater.ts
// feeds it; tests drive it directly.
import type { UpdateHandle, UpdateProgress } from '../../lib/bridge';
import { UPDATE_HOST } from '../settings/settingsForm';

export type { UpdateHandle, UpdateProgress };

export type UpdaterStatus = 'idle' | 'checking' | 'available' | 'up-to-date' | 'error' | 'downloading' | 'installing';

/** Shown until the shell reports the version (and kept when it cannot). */
export const FALLBACK_VERSION = '0.1.0';

/** What the page shows of the updater. */
export interface UpdaterView {
  currentVersion: string;
  /** The update host named in the idle status line. */
  updateHost: string;
  status: UpdaterStatus;
  availableVersion: string | null;
  releaseNotes: string | null;
  releaseDate: string | null;
  progressPct: number;
  error: string | null;
  dismissed: boolean;
  modalOpen: boolean;
}

export interface UpdaterModel extends UpdaterView {
  /** The handle of the last successful check; kept after a failed install for a retry. */
  handle: UpdateHandle | null;
  /** A check or an install is running. */
  busy: boolean;
  /** The last version whose dialog an automatic check opened. */
  autoOpenedVersion: string | null;
  totalBytes: number;
  receivedBytes: number;
}

export const INITIAL_UPDATER_MODEL: UpdaterModel = {
  currentVersion: FALLBACK_VERSION,
  updateHost: UPDATE_HOST,
  status: 'idle',
  availableVersion: null,
  releaseNotes: null,
  releaseDate: null,
  progressPct: 0,
  error: null,
  dismissed: false,
  modalOpen: false,
  handle: null,
  busy: false,
  autoOpenedVersion: null,
  totalBytes: 0,
  receivedBytes: 0,
};

export type UpdaterEvent =
  | { type: 'version'; version: string }
  | { type: 'host'; host: string }
  | { type: 'check-started' }
  | { type: 'check-found'; handle: UpdateHandle; manual: boolean }
  | { type: 'check-empty'; manual: boolean }
  | { type: 'check-failed'; manual: boolean; error: string }
  | { type: 'install-started' }
  | { type: 'progress'; progress: UpdateProgress }
  | { type: 'install-failed'; error: string }
  | { type: 'dismiss-banner' }
  | { type: 'open-modal' }
  | { type: 'close-modal' };

/** An update is being downloaded or installed: nothing else may start and its dialog stays open. */
export function isInstallRunning(status: UpdaterStatus): boolean {
  return status === 'downloading' || status === 'installing';
}

/** A new version is known and not yet installed: the pill and the banner show. */
export function hasUpdateNotice(status: UpdaterStatus): boolean {
  return status === 'available' || isInstallRunning(status);
}

/** round(received / total × 100) with halves up, at most 100; exact in integers for any file size. */
export function downloadPercent(received: number, total: number): number {
  if (total <= 0) return 0;
  return Math.min(100, Math.floor((200 * received + total) / (2 * total)));
}

/** The model after the download's progress report. */
function applyProgress(model: UpdaterModel, progress: UpdateProgress): UpdaterModel {
  switch (progress.kind) {
    case 'started': {
      const total = typeof progress.total === 'number' && progress.total > 0 ? progress.total : 0;
      return { ...model, totalBytes: total, receivedBytes: 0, progressPct: 0 };
    }
    case 'chunk': {
      const received = model.receivedBytes + Math.max(0, progress.bytes);
      // With an unknown total the percentage waits for the end of the download.
      const progressPct = model.totalBytes > 0 ? downloadPercent(received, model.totalBytes) : model.progressPct;
      return { ...model, receivedBytes: received, progressPct };
    }
    case 'finished':
      return { ...model, progressPct: 100, status: 'installing' };
  }
}

export function updaterReducer(model: UpdaterModel, event: UpdaterEvent): UpdaterModel {
  switch (event.type) {
    case 'version':
      return { ...model, currentVersion: event.version };
    case 'host':
      return { ...model, updateHost: event.host };
    case 'check-started':
      if (model.busy) return model;
      return { ...model, busy: true, error: null, status: 'checking' };
    case 'check-found': {
      const { handle, manual } = event;
      const found: UpdaterModel = {
        ...model,
        busy: false,
        handle,
        availableVersion: handle.version,
        releaseNotes: handle.notes,
        releaseDate: handle.date,
        progressPct: 0,
        dismissed: false,
        status: 'available',
      };
      // A version an automatic check already presented is not pushed again in this page.
      if (!manual && handle.version === model.autoOpenedVersion) return found;
      return { ...found, modalOpen: true, autoOpenedVersion: handle.version };
    }
    case 'check-empty':
      return {
        ...model,
        busy: false,
        handle: null,
        availableVersion: null,
        releaseNotes: null,
        releaseDate: null,
        status: event.manual ? 'up-to-date' : 'idle',
      };
    case 'check-failed':
      return event.manual
        ? { ...model, busy: false, error: event.error, status: 'error' }
        : { ...model, busy: false, status: 'idle' };
    case 'install-started':
      if (model.busy || model.handle === null) return model;
      return {
        ...model,
        busy: true,
        error: null,
        progressPct: 0,
        totalBytes: 0,
        receivedBytes: 0,
        status: 'downloading',
      };
    case 'progress':
      return isInstallRunning(model.status) ? applyProgress(model, event.progress) : model;
    case 'install-failed':
      return { ...model, busy: false, error: event.error, status: 'error' };
    // Unchanged flags keep the same model, so nothing re-renders.
    case 'dismiss-banner':
      return model.dismissed ? model : { ...model, dismissed: true };
    case 'open-modal':
      return model.modalOpen ? model : { ...model, modalOpen: true };
    case 'close-modal':
      return model.modalOpen ? { ...model, modalOpen: false } : model;
  }
}

const textOrNull = (value: unknown): string | null => (typeof value === 'string' && value !== '' ? value : null);

/** The check's answer as a handle; anything without a version counts as "no newer version". */
export function readUpdateHandle(value: unknown): UpdateHandle | null {
  if (value === null || typeof value !== 'object') return null;
  const record = value as Record<string, unknown>;
  const version = textOrNull(record.version);
  if (version === null) return null;
  return {
    version,
    currentVersion: typeof record.currentVersion === 'string' ? record.currentVersion : '',
    date: textOrNull(record.date),
    notes: typeof record.notes === 'string' ? record.notes : null,
  };
}

/** A progress event's payload, or null when it is not one the page knows. */
export function readUpdateProgress(value: unknown): UpdateProgress | null {
  if (value === null || typeof value !== 'object') return null;
  const record = value as Record<string, unknown>;
  const finite = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);
  switch (record.kind) {
    case 'started':
      return { kind: 'started', total: finite(record.total) ? record.total : null };
    case 'chunk':
      return finite(record.bytes) ? { kind: 'chunk', bytes: record.bytes } : null;
    case 'finished':
      return { kind: 'finished' };
    default:
      return null;
  }
}
