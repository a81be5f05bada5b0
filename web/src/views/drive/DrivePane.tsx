// The Drive pane of one sign-in session: the listing with its cache and refreshes, navigation,
// search, filters, sorting, selection, the list and card views, the image preview, the context
// menu, the error banner, the keyboard, and the operations of useDriveOperations and
// useDriveSharing. The bars above the list (header, navigation, filter row) are DriveToolbar's,
// drawn from the pane's state. `DriveBrowser` keys the pane on the session, so everything it shows
// or has open goes at once when another session begins; its calls are made for that session, and
// their answers are dropped once the views leave it, not when the pane is mounted again within it.
// The trail and the view's preferences are the browser's.
import { ExternalLink, X } from 'lucide-react';
import { useCallback, useEffect, useMemo, useRef, useState, type MutableRefObject } from 'react';
import { flushSync } from 'react-dom';
import { isSessionEnded, sessionApi } from '../../lib/api';
import { errorText, openUrl } from '../../lib/bridge';
import { useBackendEvent } from '../../lib/events';
import type { DriveFile } from '../../lib/types';
import { DriveImageSession } from '../images/DriveThumbnail';
import { isDrivePreviewable } from '../images/itemRules';
import { DriveContextMenu, type ContextMenuEntry } from './DriveContextMenu';
import type { DriveItemActions, RowPlace } from './DriveItems';
import { DriveCardGrid, DriveTable } from './DriveListing';
import { DrivePreviewDialog } from './DrivePreviewDialog';
import { DRIVE_WEB_HOST, friendlyDriveError, isVanishedFolder, SHARED_WITH_ME_URL } from './driveErrors';
import {
  allVisibleSelected,
  filtersActive,
  nextSort,
  pruneSelection,
  toggleSelectAll,
  visibleItems,
  type DriveKind,
  type SizeFilter,
  type SortKey,
  type SortState,
} from './driveFilters';
import type { DriveCrumb, DriveHost, DriveMode } from './driveHost';
import { DriveToolbar } from './DriveToolbar';
import { DRIVE_HOME, placeFlags, SPACE_IDS } from './driveTrail';
import {
  fetchListing,
  keepListing,
  listingCache,
  listingKey,
  prefetchedAccounts,
  sameListing,
} from './listingCache';
import type { TrailUpdate } from './useDriveAccount';
import { useDriveOperations, type DriveOperations } from './useDriveOperations';
import { useDriveSharing } from './useDriveSharing';

/** The view's preferences, kept by the browser across sessions. */
export interface DrivePanePrefs {
  view: 'grid' | 'list';
  setView: (view: 'grid' | 'list') => void;
  kind: DriveKind;
  setKind: (kind: DriveKind) => void;
  sizeFilter: SizeFilter;
  setSizeFilter: (filter: SizeFilter) => void;
  sort: SortState;
  setSort: (update: (sort: SortState) => SortState) => void;
  split: boolean;
  toggleSplit: () => void;
}

/** What the local pane beside the Drive pane hands its entries to. */
export type LocalHandOffs = Pick<DriveOperations, 'uploadLocalPaths' | 'syncLocalFolder' | 'compressAndUpload'>;

export interface DrivePaneProps {
  mode: DriveMode;
  /** The sign-in session shown: the same for the pane's whole life. */
  session: string | null;
  /** The session's account, null until the status names it. */
  email: string | null;
  trail: DriveCrumb[];
  setTrail: (update: TrailUpdate) => void;
  isActive: boolean;
  prefs: DrivePanePrefs;
  /** The local pane's folder, "" until it reports one. */
  localPath: string;
  onTransfersEnqueued: () => void;
  /** Set on every render to this pane's operations, for the local pane. */
  handOffs: MutableRefObject<LocalHandOffs | null>;
  onBusyChange: (busy: boolean) => void;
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

export function DrivePane({
  mode,
  session,
  email,
  trail,
  setTrail,
  isActive,
  prefs,
  localPath,
  onTransfersEnqueued,
  handOffs,
  onBusyChange,
}: DrivePaneProps) {
  const { view, kind, sizeFilter, sort, setSort } = prefs;
  const [items, setItems] = useState<DriveFile[]>([]);
  const [selection, setSelection] = useState<ReadonlySet<string>>(() => new Set());
  const [searchText, setSearchText] = useState('');
  const [filterText, setFilterText] = useState('');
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

  // The session's commands, shared with any pane that replaces this one within it: what this pane
  // started (the local pane's hand-offs too) is answered until the views leave the session.
  const calls = useMemo(() => sessionApi(session), [session]);

  // Read by timers, listeners and async steps, which outlive the render that started them.
  const emailRef = useRef(email);
  emailRef.current = email;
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
  const filterInputRef = useRef<HTMLInputElement>(null);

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
      const request = ++requestCounter.current;
      const named = emailRef.current;
      const isSearch = (search ?? '').trim() !== '';
      const key = listingKey(named, folderId);
      // Only a named session's listings are kept.
      const cached = !isSearch && !forced && named !== null ? listingCache.get(key) : undefined;
      if (!silent) {
        setError(null);
        if (cached) {
          showItems(cached);
          setSelection(new Set());
          setLoading(false);
        } else {
          setLoading(true);
        }
      }
      try {
        const answer = await fetchListing(session, named, folderId, search, forced);
        if (request !== requestCounter.current) return;
        if (!isSearch) keepListing(session, named, folderId, answer);
        if (silent) {
          if (!sameListing(itemsRef.current, answer)) {
            showItems(answer);
            setSelection((selected) => pruneSelection(selected, answer));
          }
          return;
        }
        // Rendered at once: left to the scheduler, the rows waited a message round trip
        // through the app on top of the answer's own.
        flushSync(() => {
          showItems(answer);
          if (!cached) setSelection(new Set());
          setLoading(false);
        });
      } catch (reason) {
        // Another session's answer: this pane is gone or about to be.
        if (request !== requestCounter.current || isSessionEnded(reason)) return;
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
    [session, setError, setTrail, showItems],
  );

  const reloadFolder = useCallback(() => loadFolder(openFolderRef.current.id, null, true), [loadFolder]);

  const updateItems = useCallback(
    (update: (list: DriveFile[]) => DriveFile[]) => {
      const next = update(itemsRef.current);
      showItems(next);
      keepListing(session, emailRef.current, openFolderRef.current.id, next);
    },
    [session, showItems],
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
    if (emailRef.current !== null) listingCache.delete(listingKey(emailRef.current, folderId));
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
    api: calls,
    accountEmail: email,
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
    onTransfersEnqueued,
  };
  const ops = useDriveOperations(host);
  const sharing = useDriveSharing(host, ops.askDelete);
  handOffs.current = ops;
  const onBusyRef = useRef(onBusyChange);
  onBusyRef.current = onBusyChange;
  useEffect(() => onBusyRef.current(busy), [busy]);
  const dialogOpen = ops.dialogOpen || sharing.dialogOpen || previewItem !== null;
  const dialogOpenRef = useRef(dialogOpen);
  dialogOpenRef.current = dialogOpen;

  const silentRefresh = useCallback(() => {
    if (busyRef.current || document.hidden) return;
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

  const search = () => void loadFolder(openFolder.id, searchText);

  const openPreview = useCallback((item: DriveFile) => setPreviewItem(item), []);

  // ----- refresh triggers -----

  // The open folder's load: at mount, on every move, and once the session is named.
  useEffect(() => {
    void loadFolder(openFolder.id);
    // Runs on folder and account changes only.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [email, openFolder.id]);

  // The four spaces, once per named account (both tabs share the set).
  useEffect(() => {
    if (email === null || prefetchedAccounts.has(email)) return;
    const timer = setTimeout(() => {
      if (prefetchedAccounts.has(email)) return;
      prefetchedAccounts.add(email);
      for (const id of SPACE_IDS) {
        if (listingCache.has(listingKey(email, id))) continue;
        fetchListing(session, email, id).catch(() => undefined);
      }
    }, PREFETCH_DELAY_MS);
    return () => clearTimeout(timer);
  }, [session, email]);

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
    if (!isActive) return;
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
  }, [isActive, silentRefresh]);

  const uploadTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useBackendEvent('transfer:update', ({ payload }) => {
    if (!payload) return;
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
    calls.getDriveImagePreview(previewItem).then(
      (data) => {
        if (!current) return;
        setPreviewData(data);
        setPreviewLoading(false);
      },
      (reason: unknown) => {
        // Refused for an ended session: the pane of the next one takes its place.
        if (!current || isSessionEnded(reason)) return;
        setPreviewError(errorText(reason));
        setPreviewLoading(false);
      },
    );
    return () => {
      current = false;
    };
  }, [calls, previewItem]);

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
      if (!activeRef.current || dialogOpenRef.current || anyDialogOpen()) return;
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


  const rowPlace: RowPlace = flags.inTrash ? 'trash' : flags.inSharedDrivesList ? 'shared-drives' : 'normal';
  const selectAll = () => setSelection((selected) => toggleSelectAll(selected, visible));
  const onSort = (key: SortKey) => setSort((current) => nextSort(current, key));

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
      <DriveToolbar
        mode={mode}
        trail={trail}
        flags={flags}
        prefs={prefs}
        busy={busy}
        loading={loading}
        count={selection.size}
        localPath={localPath}
        ops={ops}
        sharing={sharing}
        searchText={searchText}
        setSearchText={setSearchText}
        onSearch={search}
        filterText={filterText}
        setFilterText={setFilterText}
        filterInputRef={filterInputRef}
        filtersActive={active}
        visibleCount={visible.length}
        allSelected={allVisibleSelected(selection, visible)}
        onSelectAll={selectAll}
        onCrumb={goToCrumb}
        onSpace={switchSpace}
        onRefresh={refresh}
      />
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

  return <DriveImageSession.Provider value={session}>{pane}</DriveImageSession.Provider>;
}

