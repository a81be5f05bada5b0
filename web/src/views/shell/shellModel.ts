// The application shell's pure rules: start values read from storage, how an event changes the
// task list and the statistics, the active count, the platform class, the title texts, where a
// drop goes and what its toast says. `App` holds the state and calls these; tests import them
// without React.
import { readStorage, STORAGE_KEYS } from '../../lib/storage';
import type { AppSettings, AuthStatus, TransferStats, TransferTask } from '../../lib/types';
import { canTakeFiles } from '../drive/driveTrail';
import type { BandwidthSample } from '../transfers/chart';
import type { BrandConfig, TabKey } from '../sidebar/brand';

export const TAB_KEYS: readonly TabKey[] = ['transfers', 'drive', 'shared', 'settings'];

/** The chart keeps this many samples, oldest first. */
export const HISTORY_LIMIT = 60;

export interface DriveFolder {
  id: string;
  name: string;
  pathLabel: string;
}

export const MY_DRIVE: Readonly<DriveFolder> = { id: 'root', name: 'My Drive', pathLabel: 'My Drive' };

export const INITIAL_AUTH: Readonly<AuthStatus> = {
  configured: false,
  authenticated: false,
  hasBuiltinOauth: false,
  usingCustomOauth: false,
  clientIdPreview: null,
  userEmail: null,
  userName: null,
  userPhoto: null,
  storageUsed: null,
  storageLimit: null,
  accounts: [],
  session: '',
};

export const INITIAL_SETTINGS: Readonly<AppSettings> = {
  downloadStreams: 8,
  uploadChunkMb: 32,
  maxConcurrentUploads: 8,
  maxConcurrentDownloads: 6,
  enableHttp3: false,
  adaptiveChunking: true,
  skipDuplicatesMd5: true,
  verifyDownloadMd5: true,
  speedLimitMbps: 0,
  downloadDir: '',
  minimizeToTray: true,
  notifyOnComplete: true,
  keepAwake: true,
};

export const INITIAL_STATS: Readonly<TransferStats> = {
  totalUploadBps: 0,
  totalDownloadBps: 0,
  activeUploads: 0,
  activeDownloads: 0,
  queuedCount: 0,
  http3Enabled: false,
  timestampMs: 0,
};

export function isTabKey(value: unknown): value is TabKey {
  return typeof value === 'string' && (TAB_KEYS as readonly string[]).includes(value);
}

export function readStartTab(): TabKey {
  const stored = readStorage(STORAGE_KEYS.activeTab, null);
  return isTabKey(stored) ? stored : 'transfers';
}

export function readStartCollapsed(): boolean {
  return readStorage(STORAGE_KEYS.sidebarCollapsed, null) === '1';
}

/** An unknown task goes to the top; a known one is replaced where it stands. */
export function mergeTransferUpdate(tasks: readonly TransferTask[], task: TransferTask): TransferTask[] {
  const index = tasks.findIndex((item) => item.id === task.id);
  if (index < 0) return [task, ...tasks];
  const next = tasks.slice();
  next[index] = task;
  return next;
}

/**
 * A loaded list in place of the shown one. The load may have been read before the last events
 * reached the page (replies and events travel apart), so a task the page already holds in a
 * newer state keeps that state; without this a finished transfer could show as running for good.
 */
export function replaceLoadedTasks(shown: readonly TransferTask[], loaded: TransferTask[]): TransferTask[] {
  if (shown.length === 0) return loaded;
  const newest = new Map(shown.map((task) => [task.id, task]));
  return loaded.map((task) => {
    const held = newest.get(task.id);
    return held !== undefined && held.updatedAt > task.updatedAt ? held : task;
  });
}

export function isIdleStats(stats: TransferStats): boolean {
  return (
    stats.totalUploadBps === 0 &&
    stats.totalDownloadBps === 0 &&
    stats.activeUploads === 0 &&
    stats.activeDownloads === 0 &&
    stats.queuedCount === 0
  );
}

/**
 * Whether a stats payload is shown. An idle payload after an idle one with the same protocol flag
 * changes nothing, so a quiet engine does not fill the chart with zeros once a second.
 */
export function shouldApplyStats(previous: TransferStats | null, payload: TransferStats): boolean {
  if (previous === null) return true;
  return !(isIdleStats(previous) && isIdleStats(payload) && previous.http3Enabled === payload.http3Enabled);
}

export function appendSample(history: readonly BandwidthSample[], stats: TransferStats): BandwidthSample[] {
  const next = [...history, { uploadBps: stats.totalUploadBps, downloadBps: stats.totalDownloadBps }];
  return next.length > HISTORY_LIMIT ? next.slice(next.length - HISTORY_LIMIT) : next;
}

const ACTIVE_STATUSES = new Set(['running', 'queued', 'hashing']);

export function countActive(tasks: readonly TransferTask[], compressingZipJobs: number): number {
  let count = compressingZipJobs;
  for (const task of tasks) if (ACTIVE_STATUSES.has(task.status)) count += 1;
  return count;
}

/** Apple platforms draw their window buttons over the page, which then leaves room for them. */
export function isAppleOverlayPlatform(platform: string, userAgent: string): boolean {
  return /mac|iphone|ipad|ipod/i.test(platform || userAgent);
}

export interface TitleTexts {
  title: string;
  subtitle: string | null;
}

export function tabTitleTexts(brand: BrandConfig, defaults: BrandConfig, tab: TabKey): TitleTexts {
  const entry = brand.tabs?.[tab] ?? defaults.tabs[tab];
  const title = (entry.title ?? '').trim() || defaults.tabs[tab].title;
  const subtitle = (entry.subtitle ?? '').trim();
  return { title, subtitle: subtitle === '' ? null : subtitle };
}

/** The folder the Drive tab shows, with the sign-in session it was opened in. */
export interface ShownDriveFolder {
  folder: DriveFolder;
  session: string | null;
}

export const SHOWN_MY_DRIVE: Readonly<ShownDriveFolder> = { folder: MY_DRIVE, session: null };

/**
 * A drop lands in the folder the Drive tab shows, and in My Drive from any other tab, whatever
 * place the management tab shows. The Drive tab's trail never reaches a place that takes no
 * files; should it, the drop is refused rather than sent there. A folder opened in another sign-in
 * session than the status's may be another account's: the drop goes to My Drive, and so signed
 * out, where a drop only starts the sign-in.
 */
export function dropTarget(
  activeTab: TabKey,
  shown: ShownDriveFolder,
  auth: Pick<AuthStatus, 'authenticated' | 'session'>,
): DriveFolder | null {
  if (!auth.authenticated || activeTab !== 'drive' || shown.session !== auth.session) return MY_DRIVE;
  return canTakeFiles(shown.folder.id) ? shown.folder : null;
}

export function dropToastMessage(count: number, targetName: string): string {
  return `Đã thêm ${count} mục vào hàng đợi tải lên "${targetName}"`;
}

/** The scroll containers whose offsets a tab keeps, found inside its host, in document order. */
export const TAB_SCROLL_SELECTORS: Readonly<Record<Exclude<TabKey, 'settings'>, string>> = {
  transfers: '.transfer-queue-scroll',
  drive: '.drive-table-wrap, .pane-table-wrap, .drive-grid-wrap',
  shared: '.drive-table-wrap, .drive-grid-wrap',
};

