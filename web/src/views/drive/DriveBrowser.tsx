// `DriveBrowser`: the page's view of the user's Google Drive, rendered by the shell twice — mode
// "drive" (My Drive, kind chips, the local pane beside it in a resizable split) and mode "shared"
// (the four spaces behind a switcher). Both instances share the module-level listing cache of
// listingCache.ts, so a folder loaded in one tab shows at once in the other. The item operations
// and the share pieces come from `useDriveOperations` and `useDriveSharing`, which read this
// view's state through the `DriveHost` it builds on every render.
import {
  ChevronRight,
  Cloud,
  Columns2,
  FilterX,
  Folder,
  FolderPlus,
  FolderUp,
  LayoutGrid,
  List,
  RefreshCw,
  Search,
  Trash2,
  Upload,
  Download,
  ExternalLink,
  X,
} from 'lucide-react';
import {
  useCallback,
  useEffect,
  useMemo,
  useRef,
  useState,
  type FormEvent,
  type KeyboardEvent as ReactKeyboardEvent,
  type PointerEvent as ReactPointerEvent,
} from 'react';
import { flushSync } from 'react-dom';
import { GoogleSignInButton } from '../../components/GoogleSignInButton';
import { api } from '../../lib/api';
import { errorText, openUrl } from '../../lib/bridge';
import { useBackendEvent } from '../../lib/events';
import { readStorage, STORAGE_KEYS, writeStorage } from '../../lib/storage';
import type { DriveFile } from '../../lib/types';
import { isDrivePreviewable } from '../images/itemRules';
import { LocalBrowser } from '../local/LocalBrowser';
import type { DriveFolder } from '../shell/shellModel';
import { DriveContextMenu, type ContextMenuEntry } from './DriveContextMenu';
import type { DriveItemActions, RowPlace } from './DriveItems';
import { DriveCardGrid, DriveTable } from './DriveListing';
import { DrivePreviewDialog } from './DrivePreviewDialog';
import { DRIVE_WEB_HOST, friendlyDriveError, isVanishedFolder, SHARED_WITH_ME_URL } from './driveErrors';
import {
  allVisibleSelected,
  filtersActive,
  KIND_OPTIONS,
  nextSort,
  pruneSelection,
  SIZE_OPTIONS,
  toggleSelectAll,
  visibleItems,
  type DriveKind,
  type SizeFilter,
  type SortKey,
  type SortState,
} from './driveFilters';
import type { DriveCrumb, DriveHost, DriveMode } from './driveHost';
import { clampSplitRatio, parseSplitRatio, ratioAtPointer, SPLIT_DEFAULT, SPLIT_MAX, SPLIT_MIN } from './driveLayout';
import {
  DRIVE_HOME,
  DRIVE_SPACES,
  homeCrumb,
  isHomeTrail,
  placeFlags,
  SPACE_IDS,
  trailPathLabel,
  UPLOAD_BLOCKED_TEXT,
} from './driveTrail';
import {
  accountKey,
  fetchListing,
  forgetUnnamedListings,
  listingCache,
  listingKey,
  prefetchedAccounts,
  resetListingState,
  sameListing,
  UNNAMED_ACCOUNT,
} from './listingCache';
import { readOwnedTrail, writeOwnedTrail } from './trailStore';
import { useDriveOperations } from './useDriveOperations';
import { useDriveSharing } from './useDriveSharing';
import './drive.css';

export interface DriveBrowserProps {
  mode?: DriveMode;
  authenticated: boolean;
  accountEmail: string | null;
  /**
   * Counts the account actions (switch, removal, sign-out) the page made. One whose status names
   * no e-mail (Google answered late) may have left another account active: like a sign-out.
   */
  accountChanges?: number;
  authBusy: boolean;
  isActive?: boolean;
  onRequireAuth: () => void;
  onTransfersEnqueued: () => void;
  /** Mode "drive" only: the open folder, the target of files dropped on the window. */
  onCurrentFolderChange?: (folder: DriveFolder) => void;
}

const SILENT_REFRESH_GAP_MS = 5000;
const REFRESH_INTERVAL_MS = 20_000;
const TAB_SHOW_DELAY_MS = 150;
const UPLOAD_REFRESH_DELAY_MS = 800;
const PREFETCH_DELAY_MS = 400;
const ERROR_LIFETIME_MS = 8000;


function anyDialogOpen(): boolean {
  return document.querySelector('dialog[open]') !== null;
}

function isTypingTarget(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target.isContentEditable) return true;
  return ['INPUT', 'TEXTAREA', 'SELECT', 'BUTTON', 'A'].includes(target.tagName);
}

interface ContextMenuState {
  x: number;
  y: number;
  file: DriveFile;
}

export function DriveBrowser({
  mode = 'drive',
  authenticated,
  accountEmail,
  accountChanges = 0,
  authBusy,
  isActive = true,
  onRequireAuth,
  onTransfersEnqueued,
  onCurrentFolderChange,
}: DriveBrowserProps) {
  const [storedTrail] = useState(() => readOwnedTrail(mode));
  // The trail of an account not named yet is put away: the view stays at home until the status
  // names an account, and gets it back only if that is the account it belongs to (and nobody
  // moved meanwhile). So it is at a start (the status comes later, and may name nobody for a
  // while) and after a sign-out.
  const [putAwayTrail, setPutAwayTrail] = useState<DriveCrumb[] | null>(() =>
    accountEmail === null && storedTrail.owner !== null && !isHomeTrail(storedTrail.trail, mode)
      ? storedTrail.trail
      : null,
  );
  const [trail, setTrail] = useState<DriveCrumb[]>(() => (putAwayTrail !== null ? [homeCrumb(mode)] : storedTrail.trail));
  const [trailOwner, setTrailOwner] = useState(storedTrail.owner);
  const [items, setItems] = useState<DriveFile[]>([]);
  const [selection, setSelection] = useState<ReadonlySet<string>>(() => new Set());
  const [searchText, setSearchText] = useState('');
  const [filterText, setFilterText] = useState('');
  const [kind, setKind] = useState<DriveKind>('all');
  const [sizeFilter, setSizeFilter] = useState<SizeFilter>('all');
  const [sort, setSort] = useState<SortState>({ key: 'name', direction: 'ascending' });
  const [view, setView] = useState<'grid' | 'list'>(() =>
    readStorage(STORAGE_KEYS.driveViewMode, null) === 'grid' ? 'grid' : 'list',
  );
  const [split, setSplit] = useState(() => readStorage(STORAGE_KEYS.splitView, null) !== '0');
  const [ratio, setRatio] = useState(() => parseSplitRatio(readStorage(STORAGE_KEYS.splitRatio, null)));
  const [resizing, setResizing] = useState(false);
  const [localPath, setLocalPath] = useState('');
  const [loading, setLoading] = useState(false);
  const [busy, setBusyState] = useState(false);
  const [error, setErrorState] = useState<string | null>(null);
  const [errorHovered, setErrorHovered] = useState(false);
  const [previewItem, setPreviewItem] = useState<DriveFile | null>(null);
  const [previewData, setPreviewData] = useState<string | null>(null);
  const [previewError, setPreviewError] = useState<string | null>(null);
  const [previewLoading, setPreviewLoading] = useState(false);
  const [contextMenu, setContextMenu] = useState<ContextMenuState | null>(null);

  const openFolder = trail[trail.length - 1];
  const flags = useMemo(() => placeFlags(trail), [trail]);
  const showSplit = mode === 'drive' && split;

  // Read by timers, listeners and async steps, which outlive the render that started them.
  const authRef = useRef(authenticated);
  authRef.current = authenticated;
  const emailRef = useRef(accountEmail);
  emailRef.current = accountEmail;
  const activeRef = useRef(isActive);
  activeRef.current = isActive;
  const busyRef = useRef(busy);
  busyRef.current = busy;
  const searchRef = useRef(searchText);
  searchRef.current = searchText;
  const openFolderRef = useRef(openFolder);
  openFolderRef.current = openFolder;
  const itemsRef = useRef(items);
  const requestCounter = useRef(0);
  const lastSilentRefresh = useRef(0);
  // The account the trail and the listings belong to. Until the status names one, the stored
  // trail's owner stands for it, so a start signed in as someone else resets like any change.
  const lastSeenEmail = useRef(storedTrail.owner ?? accountEmail);
  // The e-mail at the account effect's last run, and the account key of the listing on screen.
  const namedEmail = useRef<string | null>(null);
  const shownAccount = useRef<string | null>(null);
  const wasAuthenticated = useRef(authenticated);
  const seenAccountChanges = useRef(accountChanges);
  const filterInputRef = useRef<HTMLInputElement>(null);
  const layoutRef = useRef<HTMLDivElement>(null);

  const showItems = useCallback((list: DriveFile[]) => {
    itemsRef.current = list;
    setItems(list);
  }, []);

  const setError = useCallback((text: string | null) => {
    setErrorState(text);
    if (text === null) setErrorHovered(false);
  }, []);

  const setBusy = useCallback((value: boolean) => {
    busyRef.current = value;
    setBusyState(value);
  }, []);

  // ----- listing -----

  const loadFolder = useCallback(
    async (folderId: string, search: string | null = null, forced = false, silent = false) => {
      if (!authRef.current) return;
      const request = ++requestCounter.current;
      const email = emailRef.current;
      const isSearch = (search ?? '').trim() !== '';
      const key = listingKey(email, folderId);
      const cached = !isSearch && !forced ? listingCache.get(key) : undefined;
      if (!silent) {
        setError(null);
        if (cached) {
          shownAccount.current = accountKey(email);
          showItems(cached);
          setSelection(new Set());
          setLoading(false);
        } else {
          setLoading(true);
        }
      }
      try {
        const answer = await fetchListing(email, folderId, search, forced);
        if (request !== requestCounter.current) return;
        if (!isSearch) listingCache.set(key, answer);
        if (silent) {
          if (!sameListing(itemsRef.current, answer)) {
            shownAccount.current = accountKey(email);
            showItems(answer);
            setSelection((selected) => pruneSelection(selected, answer));
          }
          return;
        }
        // Rendered at once: left to the scheduler, the rows waited a message round trip
        // through the app on top of the answer's own.
        shownAccount.current = accountKey(email);
        flushSync(() => {
          showItems(answer);
          if (!cached) setSelection(new Set());
          setLoading(false);
        });
      } catch (reason) {
        if (request !== requestCounter.current) return;
        const text = errorText(reason);
        if (isVanishedFolder(folderId, text)) {
          listingCache.delete(key);
          // Named "My Drive" in both modes: the fallback is the top of My Drive, whatever the tab.
          setTrail([{ ...DRIVE_HOME }]);
          return;
        }
        if (!silent && !cached) setError(text);
      } finally {
        // A silent load that is the newest also ends a loading state left by the load it overtook.
        if (request === requestCounter.current) setLoading(false);
      }
    },
    [setError, showItems],
  );

  const reloadFolder = useCallback(() => loadFolder(openFolderRef.current.id, null, true), [loadFolder]);

  const updateItems = useCallback(
    (update: (list: DriveFile[]) => DriveFile[]) => {
      const next = update(itemsRef.current);
      showItems(next);
      listingCache.set(listingKey(emailRef.current, openFolderRef.current.id), next);
    },
    [showItems],
  );

  const removeFromSelection = useCallback((ids: readonly string[]) => {
    setSelection((selected) => {
      if (!ids.some((id) => selected.has(id))) return selected;
      const next = new Set(selected);
      for (const id of ids) next.delete(id);
      return next;
    });
  }, []);

  const forgetListing = useCallback((folderId: string) => {
    listingCache.delete(listingKey(emailRef.current, folderId));
  }, []);

  const closePreview = useCallback(() => {
    setPreviewItem(null);
    setPreviewData(null);
    setPreviewError(null);
    setPreviewLoading(false);
  }, []);

  // ----- filters, visible items, selection -----

  const filters = useMemo(() => ({ text: filterText, kind, size: sizeFilter }), [filterText, kind, sizeFilter]);
  const visible = useMemo(() => visibleItems(items, filters, sort), [items, filters, sort]);
  const selectedVisibleItems = useMemo(() => visible.filter((item) => selection.has(item.id)), [visible, selection]);
  const previewable = useMemo(() => visible.filter((item) => !item.isFolder && isDrivePreviewable(item)), [visible]);
  const active = filtersActive(filters);

  // ----- operations -----

  const host: DriveHost = {
    mode,
    authenticated,
    accountEmail,
    openFolder,
    items,
    selectedVisibleItems,
    flags,
    busy,
    setBusy,
    setError,
    updateItems,
    removeFromSelection,
    reloadFolder,
    forgetListing,
    closePreview,
    localPath: localPath === '' ? null : localPath,
    onRequireAuth,
    onTransfersEnqueued,
  };
  const ops = useDriveOperations(host);
  const sharing = useDriveSharing(host, ops.askDelete);
  const clearShareRef = useRef(sharing.clearShareResult);
  clearShareRef.current = sharing.clearShareResult;
  const dialogOpen = ops.dialogOpen || sharing.dialogOpen || previewItem !== null;
  const dialogOpenRef = useRef(dialogOpen);
  dialogOpenRef.current = dialogOpen;

  const silentRefresh = useCallback(() => {
    if (!authRef.current || busyRef.current || document.hidden) return;
    if (searchRef.current.trim() !== '' || dialogOpenRef.current || anyDialogOpen()) return;
    const now = Date.now();
    if (now - lastSilentRefresh.current < SILENT_REFRESH_GAP_MS) return;
    lastSilentRefresh.current = now;
    void loadFolder(openFolderRef.current.id, null, true, true);
  }, [loadFolder]);

  // ----- navigation -----

  const openItemFolder = useCallback((item: DriveFile) => {
    setSearchText('');
    setFilterText('');
    setTrail((current) => [...current, { id: item.id, name: item.name }]);
  }, []);

  const goToCrumb = (index: number) => {
    setSearchText('');
    setFilterText('');
    if (index === trail.length - 1) {
      // Same folder: the trail keeps its id, so reload here (leaves search results too).
      void loadFolder(openFolder.id);
      return;
    }
    setTrail(trail.slice(0, index + 1));
  };

  const switchSpace = (space: DriveCrumb) => {
    setSearchText('');
    setFilterText('');
    setSelection(new Set());
    setTrail([{ ...space }]);
    if (openFolder.id === space.id) void loadFolder(space.id);
  };

  const refresh = useCallback(() => {
    setSearchText('');
    void loadFolder(openFolderRef.current.id, null, true);
  }, [loadFolder]);

  const submitSearch = (event: FormEvent) => {
    event.preventDefault();
    void loadFolder(openFolder.id, searchText);
  };

  const openPreview = useCallback((item: DriveFile) => setPreviewItem(item), []);

  // ----- refresh triggers -----

  // Account reset, then the open folder's load (one effect so the reset lands first).
  useEffect(() => {
    // The views are made before the sign-in status arrives, and a status may name no account
    // for a while; neither is a change of account. An e-mail other than the last one seen (or,
    // before any, the stored trail's owner) resets. An account that leaves (a sign-out, or an
    // account action whose status names nobody) puts the trail away until one is named.
    const previousEmail = lastSeenEmail.current;
    const newlyNamed = accountEmail !== null && accountEmail !== namedEmail.current;
    // Signed out, or another account may be active that nobody has named yet.
    const accountLeft =
      (wasAuthenticated.current && !authenticated) ||
      (accountChanges !== seenAccountChanges.current && authenticated && accountEmail === null);
    wasAuthenticated.current = authenticated;
    seenAccountChanges.current = accountChanges;
    namedEmail.current = accountEmail;
    if (accountEmail !== null) {
      lastSeenEmail.current = accountEmail;
      setTrailOwner(accountEmail);
    }
    const home = homeCrumb(mode);
    const atHome = isHomeTrail(trail, mode);
    const clearScreen = () => {
      shownAccount.current = null;
      showItems([]);
      setSelection(new Set());
      setSearchText('');
      setFilterText('');
      clearShareRef.current();
    };
    if (accountLeft) {
      // Whoever is active next may be named late: nothing of this account's stays on screen or in
      // the listings kept under no e-mail meanwhile.
      forgetUnnamedListings();
      clearScreen();
      if (!atHome) {
        setPutAwayTrail(trail);
        setTrail([home]);
        return;
      }
    } else if (previousEmail !== null && accountEmail !== null && accountEmail !== previousEmail) {
      resetListingState();
      clearScreen();
      setPutAwayTrail(null);
      setTrail([home]);
      // A new open folder id loads through the next run of this effect.
      if (!atHome) return;
    } else if (newlyNamed) {
      // What was listed while no account was named may be another account's.
      forgetUnnamedListings();
      if (shownAccount.current === UNNAMED_ACCOUNT) {
        shownAccount.current = null;
        showItems([]);
        setSelection(new Set());
      }
      if (putAwayTrail !== null) {
        // The trail's own account is named: so is its place back.
        setPutAwayTrail(null);
        if (atHome) {
          setTrail(putAwayTrail);
          return;
        }
      }
    }
    if (authenticated) void loadFolder(openFolder.id);
    // Runs on sign-in, account and open folder changes only.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [authenticated, accountEmail, accountChanges, openFolder.id]);

  // A move while the trail is put away starts a new one.
  useEffect(() => {
    if (putAwayTrail !== null && !isHomeTrail(trail, mode)) setPutAwayTrail(null);
  }, [mode, trail, putAwayTrail]);

  useEffect(() => {
    if (!authenticated) return;
    const account = accountKey(accountEmail);
    if (prefetchedAccounts.has(account)) return;
    const timer = setTimeout(() => {
      if (prefetchedAccounts.has(account)) return;
      prefetchedAccounts.add(account);
      for (const id of SPACE_IDS) {
        if (listingCache.has(listingKey(accountEmail, id))) continue;
        fetchListing(accountEmail, id).catch(() => undefined);
      }
    }, PREFETCH_DELAY_MS);
    return () => clearTimeout(timer);
  }, [authenticated, accountEmail]);

  // The tab becoming visible: counted while rendering so a double-run effect cannot lose it.
  const [seenActive, setSeenActive] = useState(isActive);
  const [activations, setActivations] = useState(0);
  if (seenActive !== isActive) {
    setSeenActive(isActive);
    if (isActive) setActivations((count) => count + 1);
  }
  useEffect(() => {
    if (activations === 0 || !isActive) return;
    const timer = setTimeout(silentRefresh, TAB_SHOW_DELAY_MS);
    return () => clearTimeout(timer);
  }, [activations, isActive, silentRefresh]);

  useEffect(() => {
    if (!isActive || !authenticated) return;
    const onVisibility = () => {
      if (!document.hidden) silentRefresh();
    };
    window.addEventListener('focus', silentRefresh);
    document.addEventListener('visibilitychange', onVisibility);
    const interval = setInterval(silentRefresh, REFRESH_INTERVAL_MS);
    return () => {
      window.removeEventListener('focus', silentRefresh);
      document.removeEventListener('visibilitychange', onVisibility);
      clearInterval(interval);
    };
  }, [isActive, authenticated, silentRefresh]);

  const uploadTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useBackendEvent('transfer:update', ({ payload }) => {
    if (!authRef.current || !payload) return;
    if (payload.direction !== 'upload' || payload.status !== 'completed') return;
    if (searchRef.current.trim() !== '') return;
    if (uploadTimer.current !== null) clearTimeout(uploadTimer.current);
    uploadTimer.current = setTimeout(() => {
      uploadTimer.current = null;
      lastSilentRefresh.current = Date.now();
      void loadFolder(openFolderRef.current.id, null, true, true);
    }, UPLOAD_REFRESH_DELAY_MS);
  });
  useEffect(
    () => () => {
      if (uploadTimer.current !== null) clearTimeout(uploadTimer.current);
    },
    [],
  );

  // ----- stored preferences and the shell's drop target -----

  // A trail put away is the one kept for the next start.
  useEffect(
    () => writeOwnedTrail(mode, putAwayTrail ?? trail, trailOwner),
    [mode, trail, putAwayTrail, trailOwner],
  );
  useEffect(() => writeStorage(STORAGE_KEYS.driveViewMode, view), [view]);
  useEffect(() => {
    if (mode === 'drive') writeStorage(STORAGE_KEYS.splitView, split ? '1' : '0');
  }, [mode, split]);
  useEffect(() => {
    if (mode === 'drive') writeStorage(STORAGE_KEYS.splitRatio, String(ratio));
  }, [mode, ratio]);

  const folderChangeRef = useRef(onCurrentFolderChange);
  folderChangeRef.current = onCurrentFolderChange;
  useEffect(() => {
    const last = trail[trail.length - 1];
    folderChangeRef.current?.({ id: last.id, name: last.name, pathLabel: trailPathLabel(trail) });
  }, [trail]);

  // ----- error banner lifetime -----

  useEffect(() => {
    if (error === null || errorHovered) return;
    const timer = setTimeout(() => setError(null), ERROR_LIFETIME_MS);
    return () => clearTimeout(timer);
  }, [error, errorHovered, setError]);

  // ----- image preview -----

  useEffect(() => {
    if (!previewItem) return;
    let current = true;
    setPreviewData(null);
    setPreviewError(null);
    setPreviewLoading(true);
    api.getDriveImagePreview(previewItem).then(
      (data) => {
        if (!current) return;
        setPreviewData(data);
        setPreviewLoading(false);
      },
      (reason: unknown) => {
        if (!current) return;
        setPreviewError(errorText(reason));
        setPreviewLoading(false);
      },
    );
    return () => {
      current = false;
    };
  }, [previewItem]);

  const previewIndex = previewItem ? previewable.findIndex((item) => item.id === previewItem.id) : -1;
  const previewStep = useCallback(
    (step: number) => {
      if (previewIndex < 0) return;
      const target = previewable[previewIndex + step];
      if (target) setPreviewItem(target);
    },
    [previewIndex, previewable],
  );

  useEffect(() => {
    if (!previewItem) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'ArrowLeft' && event.key !== 'ArrowRight') return;
      event.preventDefault();
      previewStep(event.key === 'ArrowLeft' ? -1 : 1);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [previewItem, previewStep]);

  // ----- keyboard -----

  const keyStateRef = useRef({ selection, visible, refresh, openPreview });
  keyStateRef.current = { selection, visible, refresh, openPreview };
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (!activeRef.current || !authRef.current || dialogOpenRef.current || anyDialogOpen()) return;
      const state = keyStateRef.current;
      const key = event.key.toLowerCase();
      if ((event.metaKey || event.ctrlKey) && !event.altKey && key === 'f') {
        event.preventDefault();
        filterInputRef.current?.focus();
        filterInputRef.current?.select();
      } else if ((event.metaKey || event.ctrlKey) && !event.altKey && key === 'r') {
        event.preventDefault();
        state.refresh();
      } else if (event.key === ' ' && !event.metaKey && !event.ctrlKey && !isTypingTarget(event.target)) {
        event.preventDefault();
        if (state.selection.size !== 1) return;
        const [id] = state.selection;
        const item = state.visible.find((entry) => entry.id === id);
        if (item && !item.isFolder && isDrivePreviewable(item)) state.openPreview(item);
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  // ----- split resizing -----

  useEffect(() => {
    if (!resizing) return;
    const onMove = (event: PointerEvent) => {
      const box = layoutRef.current?.getBoundingClientRect();
      if (!box) return;
      const next = ratioAtPointer(event.clientX, box.left, box.width);
      if (next !== null) setRatio(next);
    };
    const onEnd = () => setResizing(false);
    window.addEventListener('pointermove', onMove);
    window.addEventListener('pointerup', onEnd);
    window.addEventListener('pointercancel', onEnd);
    return () => {
      window.removeEventListener('pointermove', onMove);
      window.removeEventListener('pointerup', onEnd);
      window.removeEventListener('pointercancel', onEnd);
    };
  }, [resizing]);

  const startResize = (event: ReactPointerEvent) => {
    if (event.button !== 0) return;
    event.preventDefault();
    setResizing(true);
  };

  const resizeByKey = (event: ReactKeyboardEvent) => {
    if (event.key !== 'ArrowLeft' && event.key !== 'ArrowRight') return;
    event.preventDefault();
    setRatio((value) => clampSplitRatio(value + (event.key === 'ArrowLeft' ? -2 : 2)));
  };

  // ----- row and card actions -----

  const latest = useRef({ ops, sharing, flags });
  latest.current = { ops, sharing, flags };
  const actions = useMemo<DriveItemActions>(
    () => ({
      open: openItemFolder,
      preview: openPreview,
      toggle: (id) =>
        setSelection((selected) => {
          const next = new Set(selected);
          if (next.has(id)) next.delete(id);
          else next.add(id);
          return next;
        }),
      contextMenu: (event, file) => {
        if (latest.current.flags.inSharedDrivesList) return;
        event.preventDefault();
        setContextMenu({ x: event.clientX, y: event.clientY, file });
      },
      share: (item) => void latest.current.sharing.shareItems([item], 'reader'),
      download: (item) => void latest.current.ops.downloadItems([item]),
      remove: (item) => latest.current.ops.askDelete([item]),
    }),
    [openItemFolder, openPreview],
  );

  const contextEntries = (file: DriveFile): ContextMenuEntry[] => {
    if (flags.inTrash) {
      return [
        { label: 'Khôi phục về vị trí cũ', action: () => void sharing.restoreItems([file]) },
        { label: 'Xóa vĩnh viễn', danger: true, action: () => ops.askDelete([file]) },
      ];
    }
    const group = selection.has(file.id) ? selectedVisibleItems : [file];
    const entries: ContextMenuEntry[] = [];
    if (file.isFolder) entries.push({ label: 'Mở thư mục', action: () => openItemFolder(file) });
    else if (isDrivePreviewable(file)) entries.push({ label: 'Xem trước ảnh', action: () => openPreview(file) });
    entries.push(
      { label: 'Tải xuống đa luồng', action: () => void ops.downloadItems([file]) },
      'separator',
      { label: 'Chia sẻ công khai (Chỉ xem)', action: () => void sharing.shareItems([file], 'reader') },
      { label: 'Chia sẻ công khai (Chỉnh sửa)', action: () => void sharing.shareItems([file], 'writer') },
      { label: 'Thu hồi link công khai', action: () => void sharing.revokeLinks([file]) },
      'separator',
      { label: 'Đổi tên', action: () => ops.renameItem(file) },
      { label: 'Di chuyển tới...', action: () => ops.moveItems(group) },
      'separator',
      { label: 'Xóa', danger: true, action: () => ops.askDelete(group) },
    );
    return entries;
  };

  // ----- rendering -----

  if (!authenticated) {
    return (
      <div className="empty-state drive-signin">
        <Folder size={32} aria-hidden="true" />
        <p className="drive-signin-title">Bạn chưa đăng nhập Google Drive</p>
        <p className="field-desc">
          Đăng nhập tài khoản Google của bạn để duyệt thư mục, tải xuống đa luồng và upload trực tiếp vào thư mục chỉ
          định.
        </p>
        <GoogleSignInButton loading={authBusy} onClick={onRequireAuth} />
      </div>
    );
  }

  const count = selection.size;
  const selectionActionsDisabled = busy || count === 0 || flags.inSharedDrivesList;
  const writeTitle = (text: string, blocked: string) => (flags.canWriteHere ? text : blocked);
  const rowPlace: RowPlace = flags.inTrash ? 'trash' : flags.inSharedDrivesList ? 'shared-drives' : 'normal';
  const selectAll = () => setSelection((selected) => toggleSelectAll(selected, visible));
  const onSort = (key: SortKey) => setSort((current) => nextSort(current, key));

  const header = (
    <div className="pane-header drive-pane-header">
      {mode === 'drive' ? (
        <div className="pane-title">
          <Cloud size={17} aria-hidden="true" />
          <span>Google Drive</span>
        </div>
      ) : (
        <div className="drive-space-segmented" role="group" aria-label="Không gian Google Drive">
          {DRIVE_SPACES.map((space) => {
            const current = trail[0].id === space.id;
            return (
              <button
                key={space.id}
                type="button"
                className={current ? 'drive-space-btn active' : 'drive-space-btn'}
                aria-pressed={current}
                onClick={() => switchSpace(space)}
              >
                {space.name}
              </button>
            );
          })}
        </div>
      )}
      <div className="pane-header-actions">
        {flags.inTrash ? (
          sharing.trashButtons
        ) : (
          <>
            {sharing.shareButton}
            <button
              type="button"
              className="btn btn-sm btn-primary"
              title="Chọn thư mục lưu và tải xuống đa luồng"
              disabled={selectionActionsDisabled}
              onClick={() => void ops.downloadItems()}
            >
              <Download size={14} aria-hidden="true" />
              {/* The split's own state, in either tab: the shared tab shows no local pane but keeps it. */}
              {split || localPath !== '' ? `Tải (${count})` : `Tải tăng tốc (${count})`}
            </button>
            <button
              type="button"
              className="btn btn-sm btn-danger"
              title={`Xóa ${count} mục đã chọn`}
              disabled={selectionActionsDisabled}
              onClick={() => ops.askDelete()}
            >
              <Trash2 size={14} aria-hidden="true" />({count})
            </button>
          </>
        )}
        <span className="pane-header-divider" aria-hidden="true" />
        {sharing.historyButton}
        {mode === 'drive' && (
          <button
            type="button"
            className={split ? 'btn btn-sm btn-icon btn-split-active' : 'btn btn-sm btn-icon'}
            aria-pressed={split}
            title={split ? 'Ẩn khung Máy tính (xem riêng Google Drive)' : 'Bật chế độ chia đôi: Máy tính ⇄ Google Drive'}
            aria-label={split ? 'Ẩn khung Máy tính' : 'Bật chế độ chia đôi Máy tính'}
            onClick={() => setSplit((value) => !value)}
          >
            <Columns2 size={14} aria-hidden="true" />
          </button>
        )}
      </div>
    </div>
  );

  const kindChips = mode === 'drive' && (
    <div className="local-roots drive-kind-chips" role="group" aria-label="Lọc nhanh theo loại tệp">
      {KIND_OPTIONS.map((option) => (
        <button
          key={option.value}
          type="button"
          className={kind === option.value ? 'local-root-chip active' : 'local-root-chip'}
          aria-pressed={kind === option.value}
          onClick={() => setKind(option.value)}
        >
          {option.label}
        </button>
      ))}
    </div>
  );

  const navigation = (
    <div className="drive-nav">
      <nav className="drive-breadcrumb" aria-label="Đường dẫn thư mục">
        {trail.map((crumb, index) => (
          <span key={`${crumb.id}-${index}`} className="drive-crumb">
            {index > 0 && <ChevronRight size={13} className="drive-crumb-sep" aria-hidden="true" />}
            <button
              type="button"
              className={index === trail.length - 1 ? 'drive-crumb-btn is-current' : 'drive-crumb-btn'}
              onClick={() => goToCrumb(index)}
            >
              <span className="truncate">{crumb.name}</span>
            </button>
          </span>
        ))}
      </nav>
      <form className="drive-search" role="search" onSubmit={submitSearch}>
        <input
          className="text-input"
          type="search"
          placeholder="Tìm trên Drive..."
          aria-label="Tìm tệp trên toàn Google Drive"
          value={searchText}
          onChange={(event) => setSearchText(event.target.value)}
        />
        <button type="submit" className="btn btn-sm btn-icon" title="Tìm trên toàn Drive" aria-label="Tìm">
          <Search size={14} aria-hidden="true" />
        </button>
      </form>
      <div className="drive-nav-actions">
        <button
          type="button"
          className="btn btn-sm btn-icon"
          title={writeTitle('Upload File vào thư mục đang mở', UPLOAD_BLOCKED_TEXT)}
          aria-label="Upload File vào đây"
          disabled={busy || !flags.canWriteHere}
          onClick={() => void ops.pickAndUpload(false)}
        >
          <Upload size={14} aria-hidden="true" />
        </button>
        <button
          type="button"
          className="btn btn-sm btn-icon"
          title={writeTitle('Upload Thư mục vào đây', UPLOAD_BLOCKED_TEXT)}
          aria-label="Upload Thư mục"
          disabled={busy || !flags.canWriteHere}
          onClick={() => void ops.pickAndUpload(true)}
        >
          <FolderUp size={14} aria-hidden="true" />
        </button>
        <button
          type="button"
          className="btn btn-sm btn-icon"
          title={writeTitle('Tạo thư mục mới trên Drive', 'Chỉ tạo thư mục trong My Drive hoặc Bộ nhớ dùng chung')}
          aria-label="Tạo thư mục mới"
          disabled={busy || !flags.canWriteHere}
          onClick={ops.openCreateFolder}
        >
          <FolderPlus size={14} aria-hidden="true" />
        </button>
        <button
          type="button"
          className="btn btn-sm btn-icon"
          title="Làm mới danh sách Drive"
          aria-label="Làm mới danh sách"
          onClick={refresh}
        >
          <RefreshCw size={14} className={loading ? 'spin' : undefined} aria-hidden="true" />
        </button>
      </div>
    </div>
  );

  const filterRow = (
    <div className="drive-filter-row" role="group" aria-label="Bộ lọc bảng Google Drive">
      <input
        ref={filterInputRef}
        className="text-input drive-filter-input"
        type="text"
        placeholder="Lọc nhanh tên / đuôi (.mp4, .zip)..."
        aria-label="Lọc nhanh theo tên hoặc đuôi tệp"
        value={filterText}
        onChange={(event) => setFilterText(event.target.value)}
      />
      {mode === 'shared' && (
        <select
          className="text-input drive-filter-select"
          aria-label="Lọc theo loại tệp"
          value={kind}
          onChange={(event) => setKind(event.target.value as DriveKind)}
        >
          {KIND_OPTIONS.map((option) => (
            <option key={option.value} value={option.value}>
              {option.value === 'all' ? 'Tất cả loại tệp' : option.label}
            </option>
          ))}
        </select>
      )}
      <select
        className="text-input drive-filter-select"
        aria-label="Lọc theo dung lượng"
        value={sizeFilter}
        onChange={(event) => setSizeFilter(event.target.value as SizeFilter)}
      >
        {SIZE_OPTIONS.map((option) => (
          <option key={option.value} value={option.value}>
            {option.label}
          </option>
        ))}
      </select>
      {active && (
        <button
          type="button"
          className="btn btn-sm btn-icon"
          title="Xóa tất cả bộ lọc"
          aria-label="Xóa bộ lọc"
          onClick={() => {
            setFilterText('');
            setKind('all');
            setSizeFilter('all');
          }}
        >
          <FilterX size={14} aria-hidden="true" />
        </button>
      )}
      {view === 'grid' && visible.length > 0 && (
        <label className="drive-select-all">
          <input type="checkbox" checked={allVisibleSelected(selection, visible)} onChange={selectAll} />
          Chọn tất cả
        </label>
      )}
      <div className="drive-view-switch" role="group" aria-label="Chế độ hiển thị">
        <button
          type="button"
          className={view === 'list' ? 'btn btn-sm active' : 'btn btn-sm'}
          title="Xem dạng danh sách"
          aria-pressed={view === 'list'}
          onClick={() => setView('list')}
        >
          <List size={13} aria-hidden="true" />
          <span className="view-switch-label">Danh sách</span>
        </button>
        <button
          type="button"
          className={view === 'grid' ? 'btn btn-sm active' : 'btn btn-sm'}
          title="Xem dạng thẻ và ảnh thu nhỏ"
          aria-pressed={view === 'grid'}
          onClick={() => setView('grid')}
        >
          <LayoutGrid size={13} aria-hidden="true" />
          <span className="view-switch-label">Dạng thẻ</span>
        </button>
      </div>
      <span className="filter-meta">{visible.length} mục</span>
    </div>
  );

  const errorBanner = error !== null && (
    <div
      className="error-banner drive-error-banner"
      role="alert"
      onMouseEnter={() => setErrorHovered(true)}
      onMouseLeave={() => setErrorHovered(false)}
    >
      <span className="drive-error-text">{friendlyDriveError(error)}</span>
      {error.includes(DRIVE_WEB_HOST) && (
        <button type="button" className="btn btn-sm" onClick={() => void openUrl(SHARED_WITH_ME_URL).catch(() => null)}>
          <ExternalLink size={13} aria-hidden="true" />
          Mở Google Drive
        </button>
      )}
      <button
        type="button"
        className="btn btn-sm btn-icon"
        aria-label="Đóng thông báo lỗi"
        title="Đóng thông báo"
        onClick={() => setError(null)}
      >
        <X size={13} aria-hidden="true" />
      </button>
    </div>
  );

  const body =
    view === 'list' ? (
      <DriveTable
        visible={visible}
        loading={loading}
        emptyText={items.length === 0 ? 'Thư mục trống.' : 'Không có mục nào khớp với bộ lọc hiện tại.'}
        selection={selection}
        busy={busy}
        sharing={sharing.sharing}
        actions={actions}
        place={rowPlace}
        trashRowActions={sharing.trashRowActions}
        sort={sort}
        onSort={onSort}
        onSelectAll={selectAll}
      />
    ) : (
      <DriveCardGrid
        visible={visible}
        loading={loading}
        emptyText={
          active ? 'Không có tệp hoặc thư mục nào khớp bộ lọc hiện tại.' : 'Thư mục này chưa có tệp hoặc thư mục con nào.'
        }
        selection={selection}
        busy={busy}
        sharing={sharing.sharing}
        actions={actions}
      />
    );

  const pane = (
    <section
      className="pane-panel drive-pane"
      aria-label={mode === 'shared' ? 'Quản lý Google Drive' : 'Trình duyệt Google Drive'}
    >
      {header}
      {kindChips}
      {navigation}
      {filterRow}
      <div className="drive-sr-only" aria-live="polite">
        {`Hiển thị ${visible.length} mục, sắp xếp theo ${sort.key} (${sort.direction})`}
      </div>
      {errorBanner}
      {sharing.banner}
      {body}
      <DrivePreviewDialog
        item={previewItem}
        data={previewData}
        error={previewError}
        loading={previewLoading}
        index={previewIndex}
        total={previewable.length}
        busy={busy}
        onPrevious={() => previewStep(-1)}
        onNext={() => previewStep(1)}
        onClose={closePreview}
        onDelete={(item) => ops.askDelete([item])}
        onDownload={(item) => void ops.downloadItems([item])}
      />
      {ops.dialogs}
      {sharing.dialogs}
      {contextMenu && (
        <DriveContextMenu
          x={contextMenu.x}
          y={contextMenu.y}
          entries={contextEntries(contextMenu.file)}
          onClose={() => setContextMenu(null)}
        />
      )}
    </section>
  );

  const layoutClass = ['drive-split-layout', showSplit ? 'is-split' : 'is-single', resizing && 'is-resizing']
    .filter(Boolean)
    .join(' ');
  return (
    <div
      className={layoutClass}
      ref={layoutRef}
      style={showSplit ? { gridTemplateColumns: `minmax(260px, ${ratio}fr) 10px minmax(260px, ${100 - ratio}fr)` } : undefined}
    >
      {showSplit && (
        <>
          <LocalBrowser
            targetDriveFolderName={openFolder.name}
            busy={busy}
            isActive={isActive}
            canSyncToDrive={flags.canWriteHere}
            onCurrentPathChange={setLocalPath}
            onUploadPaths={ops.uploadLocalPaths}
            onSyncFolder={ops.syncLocalFolder}
            onCompressAndUpload={ops.compressAndUpload}
          />
          <div
            className="split-resizer"
            role="separator"
            aria-orientation="vertical"
            aria-label="Điều chỉnh tỷ lệ chia đôi"
            aria-valuenow={Math.round(ratio)}
            aria-valuemin={SPLIT_MIN}
            aria-valuemax={SPLIT_MAX}
            tabIndex={0}
            title="Kéo để thay đổi độ rộng hai khung (nhấp đúp để cân 50/50)"
            onPointerDown={startResize}
            onDoubleClick={() => setRatio(SPLIT_DEFAULT)}
            onKeyDown={resizeByKey}
          />
        </>
      )}
      {pane}
    </div>
  );
}

export default DriveBrowser;
