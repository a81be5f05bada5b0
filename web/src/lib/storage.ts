// The page's own preferences in the web view's local storage: the register of every key it uses
// and guarded access. A read that throws or finds nothing gives the caller's default; a write
// that throws (storage full or unavailable) is dropped, so preferences never break a view.

export const STORAGE_KEYS = {
  /** "light" or "dark"; absent follows the system. Also read by the theme bootstrap. */
  colorScheme: 'color-scheme',
  /** Background palette id; absent is the default palette. */
  surfacePalette: 'zephlane-surface-palette',
  /** "#" and six hex digits, used with the "custom" palette. */
  customBackground: 'zephlane-custom-bg',
  /** Accent preset id; absent is automatic. */
  accentPreset: 'zephlane-accent-preset',
  /** "#" and six hex digits, used with the "custom" accent preset. */
  customAccent: 'zephlane-custom-accent',
  /** Sidebar brand texts as JSON. */
  brandConfig: 'zephlane-brand-config',
  /** The cropped sidebar photo as a data URL. */
  sidebarPhoto: 'zephlane-sidebar-photo',
  /** The uncropped sidebar photo as a data URL. */
  sidebarPhotoSource: 'zephlane-sidebar-photo-src',
  /** The sidebar photo's crop as JSON. */
  sidebarPhotoMeta: 'zephlane-sidebar-photo-meta',
  /** The local pane's last folder. */
  localPath: 'zephlane-local-path',
  /** The local pane's view, "grid" or "list". */
  localViewMode: 'zephlane-local-view-mode',
  /** The Drive browsers' view, "grid" or "list". */
  driveViewMode: 'zephlane-view-mode',
  /** Whether the Drive tab shows the local pane, "1" or "0". */
  splitView: 'zephlane-split-view',
  /** The split position in per cent, 28 to 72. */
  splitRatio: 'zephlane-split-ratio',
  /** The Drive tab's breadcrumb as JSON. */
  driveCrumbs: 'zephlane-drive-crumbs',
  /** The e-mail of the account whose Drive the Drive tab's breadcrumb leads through. */
  driveCrumbsOwner: 'zephlane-drive-crumbs-owner',
  /** The last download folder chosen in the Drive browser. */
  lastDownloadDir: 'zephlane-last-download-dir',
  /** The share history as JSON. */
  shareHistory: 'zephlane-share-history',
  /** The management tab's breadcrumb as JSON. */
  sharedCrumbs: 'zephlane-shared-crumbs',
  /** The e-mail of the account whose Drive the management tab's breadcrumb leads through. */
  sharedCrumbsOwner: 'zephlane-shared-crumbs-owner',
  /** The open tab: "transfers", "drive", "shared" or "settings". */
  activeTab: 'zephlane-active-tab',
  /** Sidebar collapsed, "1" or "0". */
  sidebarCollapsed: 'zephlane-sidebar-collapsed',
} as const;

export type StorageKey = (typeof STORAGE_KEYS)[keyof typeof STORAGE_KEYS];

/** The stored text, or `fallback` when there is none or storage cannot be read. */
export function readStorage<T extends string | null>(key: StorageKey, fallback: T): string | T {
  try {
    const value = window.localStorage.getItem(key);
    return value === null ? fallback : value;
  } catch {
    return fallback;
  }
}

/** Stores the text; null removes the key. Failures are dropped. */
export function writeStorage(key: StorageKey, value: string | null): void {
  try {
    if (value === null) window.localStorage.removeItem(key);
    else window.localStorage.setItem(key, value);
  } catch {
    // Nothing to tell the user: the preference keeps its default next time.
  }
}

/** A JSON value, or `fallback` when absent, unreadable or not valid JSON. */
export function readJsonStorage<T>(key: StorageKey, fallback: T): T {
  const text = readStorage(key, null);
  if (text === null) return fallback;
  try {
    return JSON.parse(text) as T;
  } catch {
    return fallback;
  }
}

export function writeJsonStorage(key: StorageKey, value: unknown): void {
  let text: string;
  try {
    text = JSON.stringify(value);
  } catch {
    return;
  }
  writeStorage(key, text);
}
