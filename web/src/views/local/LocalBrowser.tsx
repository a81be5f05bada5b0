// The left half of the Drive tab's split view: a browser of the user's own disk whose chosen
// entries are handed to the Drive browser for upload, zip-and-upload and folder sync. The Drive
// browser renders it with the name of its open folder and the three hand-offs; the pane itself
// calls only the local commands (listing, new folder, image preview) and the native folder
// picker. A hand-off refused because the Drive view's sign-in session ended shows nothing: that
// view is being replaced, and the entries can be handed to the next one. Listing and background
// refresh live in useLocalListing.ts, the pure rules in localModel.ts, the table and cards in
// LocalEntries.tsx and the dialogs in LocalDialogs.tsx.
import {
  Archive,
  ArrowUp,
  Check,
  ChevronRight,
  Copy,
  Eye,
  EyeOff,
  FolderOpen,
  FolderPlus,
  HardDrive,
  RefreshCw,
  Upload,
} from 'lucide-react';
import { useCallback, useEffect, useMemo, useRef, useState, type FormEvent } from 'react';
import { api, isSessionEnded } from '../../lib/api';
import { errorText, openDialog } from '../../lib/bridge';
import { formatBytes } from '../../lib/format';
import { readStorage, STORAGE_KEYS, writeStorage } from '../../lib/storage';
import type { CompressionLevel, CompressUploadRequest, LocalEntry } from '../../lib/types';
import { isLocalPreviewable } from '../images/itemRules';
import { copyText } from '../transfers/clipboard';
import { NewFolderDialog, PreviewDialog, ZipDialog } from './LocalDialogs';
import { LocalCards, LocalTable, type EntryActions } from './LocalEntries';
import {
  allVisibleSelected,
  DEFAULT_LOCAL_SORT,
  filterLocalEntries,
  LOCAL_SORT_OPTIONS,
  localCrumbs,
  lossyRefusal,
  parseLocalViewMode,
  parseSortValue,
  proposedZipName,
  selectAllVisible,
  selectedVisibleEntries,
  sortAfterHeaderClick,
  sortLocalEntries,
  sortValue,
  toggleSelection,
  type LocalSort,
  type LocalSortKey,
  type LocalViewMode,
} from './localModel';
import { useLocalListing } from './useLocalListing';
import './local.css';

export interface LocalBrowserProps {
  targetDriveFolderName: string;
  busy: boolean;
  isActive?: boolean;
  canSyncToDrive?: boolean;
  onCurrentPathChange: (path: string) => void;
  onUploadPaths: (paths: string[]) => Promise<void>;
  onSyncFolder?: (path: string) => Promise<void>;
  onCompressAndUpload: (request: CompressUploadRequest) => Promise<void>;
}

const COPIED_MS = 1500;
const NO_ENTRIES: readonly LocalEntry[] = [];


export function LocalBrowser(props: LocalBrowserProps) {
  const { targetDriveFolderName: target, busy, onSyncFolder } = props;
  const isActive = props.isActive ?? true;
  const canSyncToDrive = props.canSyncToDrive ?? true;

  const [showHidden, setShowHidden] = useState(false);
  const [filterText, setFilterText] = useState('');
  const [sort, setSort] = useState<LocalSort>(DEFAULT_LOCAL_SORT);
  const [viewMode, setViewMode] = useState<LocalViewMode>(() =>
    parseLocalViewMode(readStorage(STORAGE_KEYS.localViewMode, null)),
  );
  const [copied, setCopied] = useState(false);
  const [syncing, setSyncing] = useState(false);
  const [newFolderOpen, setNewFolderOpen] = useState(false);
  const [newFolderName, setNewFolderName] = useState('');
  const [creating, setCreating] = useState(false);
  const [zipOpen, setZipOpen] = useState(false);
  const [zipName, setZipName] = useState('');
  const [zipLevel, setZipLevel] = useState<CompressionLevel>('balanced');
  const [keepLocalCopy, setKeepLocalCopy] = useState(false);
  const [zipping, setZipping] = useState(false);
  const [previewEntry, setPreviewEntry] = useState<LocalEntry | null>(null);
  const [previewData, setPreviewData] = useState<string | null>(null);
  const [previewLoading, setPreviewLoading] = useState(false);
  const [previewError, setPreviewError] = useState<string | null>(null);

  const { listing, currentPath, loading, error, setError, selection, setSelection, load } = useLocalListing({
    showHidden,
    isActive,
    busy,
    onCurrentPathChange: props.onCurrentPathChange,
  });

  // Sorted once per listing and order; the filter then only narrows the sorted list.
  const entries = listing?.entries ?? NO_ENTRIES;
  const sorted = useMemo(() => sortLocalEntries(entries, sort), [entries, sort]);
  const visible = useMemo(() => filterLocalEntries(sorted, filterText), [sorted, filterText]);
  const selectedVisible = useMemo(() => selectedVisibleEntries(visible, selection), [visible, selection]);
  // A lossy image is never stepped to: its path would show another file or none.
  const previewable = useMemo(() => visible.filter((entry) => isLocalPreviewable(entry) && !entry.lossy), [visible]);
  const crumbs = useMemo(() => localCrumbs(currentPath), [currentPath]);
  const selectedCount = selection.size;

  useEffect(() => {
    writeStorage(STORAGE_KEYS.localViewMode, viewMode);
  }, [viewMode]);

  // The trail shows its end, the open folder: after each change of folder, and again whenever the
  // bar's width changes (a resized window, the tab shown again).
  const crumbBarRef = useRef<HTMLElement>(null);
  useEffect(() => {
    const bar = crumbBarRef.current;
    if (!bar) return;
    const toEnd = () => {
      bar.scrollLeft = bar.scrollWidth;
    };
    toEnd();
    if (typeof ResizeObserver !== 'function') return;
    const resized = new ResizeObserver(toEnd);
    resized.observe(bar);
    return () => resized.disconnect();
  }, [currentPath]);

  const copiedTimerRef = useRef<number | null>(null);
  useEffect(
    () => () => {
      if (copiedTimerRef.current !== null) window.clearTimeout(copiedTimerRef.current);
    },
    [],
  );

  const navigate = useCallback(
    (path: string) => {
      setFilterText('');
      void load(path);
    },
    [load],
  );

  // Shows why nothing is done with the chosen entries, when one of them is lossy.
  const refuseLossy = (chosen: readonly LocalEntry[]): boolean => {
    const refusal = lossyRefusal(chosen);
    if (refusal !== null) setError(refusal);
    return refusal !== null;
  };

  const handOffFailed = (reason: unknown) => {
    if (!isSessionEnded(reason)) setError(errorText(reason));
  };

  const upload = async (chosen?: LocalEntry[]) => {
    if (busy || zipping) return;
    const entries = chosen ?? selectedVisible;
    if (entries.length === 0 || refuseLossy(entries)) return;
    const paths = entries.map((entry) => entry.path);
    try {
      await props.onUploadPaths(paths);
    } catch (reason) {
      handOffFailed(reason);
      return;
    }
    if (!chosen) setSelection(new Set());
  };

  // Rows and cards are memoised: they get one stable object that calls the newest handlers.
  const handlersRef = useRef<EntryActions>({
    onToggle: () => undefined,
    onOpenFolder: () => undefined,
    onPreview: () => undefined,
    onUpload: () => undefined,
  });
  handlersRef.current = {
    onToggle: (key) => setSelection((previous) => toggleSelection(previous, key)),
    onOpenFolder: (entry) => {
      if (!refuseLossy([entry])) navigate(entry.path);
    },
    onPreview: (entry) => {
      if (!refuseLossy([entry])) setPreviewEntry(entry);
    },
    onUpload: (entry) => void upload([entry]),
  };
  const actions = useMemo<EntryActions>(
    () => ({
      onToggle: (key) => handlersRef.current.onToggle(key),
      onOpenFolder: (entry) => handlersRef.current.onOpenFolder(entry),
      onPreview: (entry) => handlersRef.current.onPreview(entry),
      onUpload: (entry) => handlersRef.current.onUpload(entry),
    }),
    [],
  );

  const selectAll = () => setSelection((previous) => selectAllVisible(visible, previous));
  const onSortHeader = (key: LocalSortKey) => setSort((previous) => sortAfterHeaderClick(previous, key));

  const pickFolder = async () => {
    try {
      const picked = await openDialog({
        directory: true,
        multiple: false,
        title: 'Chọn thư mục trên máy tính',
        ...(currentPath !== '' ? { defaultPath: currentPath } : {}),
      });
      if (typeof picked === 'string' && picked !== '') navigate(picked);
    } catch (reason) {
      setError(errorText(reason));
    }
  };

  const copyPath = async () => {
    if (currentPath === '') return;
    if (!(await copyText(currentPath))) return;
    setCopied(true);
    if (copiedTimerRef.current !== null) window.clearTimeout(copiedTimerRef.current);
    copiedTimerRef.current = window.setTimeout(() => {
      copiedTimerRef.current = null;
      setCopied(false);
    }, COPIED_MS);
  };

  const sync = async () => {
    if (!onSyncFolder || currentPath === '' || syncing) return;
    setSyncing(true);
    setError(null);
    try {
      await onSyncFolder(currentPath);
    } catch (reason) {
      handOffFailed(reason);
    } finally {
      setSyncing(false);
    }
  };

  const openZip = () => {
    if (busy || zipping || selectedVisible.length === 0 || refuseLossy(selectedVisible)) return;
    setError(null);
    setZipName(proposedZipName(selectedVisible, currentPath));
    setZipOpen(true);
  };

  const submitZip = async (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    if (busy || zipping || zipName.trim() === '') return;
    if (selectedVisible.length === 0 || refuseLossy(selectedVisible)) return;
    const paths = selectedVisible.map((entry) => entry.path);
    setZipping(true);
    setError(null);
    const request: CompressUploadRequest = {
      paths,
      archiveName: zipName.trim(),
      compressionLevel: zipLevel,
      keepLocalCopy,
    };
    if (currentPath !== '') request.localDir = currentPath;
    try {
      await props.onCompressAndUpload(request);
      setZipOpen(false);
      setSelection(new Set());
    } catch (reason) {
      handOffFailed(reason);
    } finally {
      setZipping(false);
    }
  };

  const submitNewFolder = async (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    const name = newFolderName.trim();
    if (creating || name === '' || currentPath === '') return;
    setCreating(true);
    setError(null);
    try {
      await api.createLocalFolder(currentPath, name);
      setNewFolderName('');
      setNewFolderOpen(false);
      void load(currentPath);
    } catch (reason) {
      setError(errorText(reason));
    } finally {
      setCreating(false);
    }
  };

  // The preview: each entry loads its image; an answer for an entry no longer shown is dropped.
  useEffect(() => {
    if (!previewEntry) return;
    let current = true;
    setPreviewData(null);
    setPreviewError(null);
    setPreviewLoading(true);
    api.getLocalImagePreview(previewEntry.path).then(
      (data) => {
        if (!current) return;
        setPreviewData(data);
        setPreviewLoading(false);
      },
      (reason) => {
        if (!current) return;
        setPreviewError(errorText(reason));
        setPreviewLoading(false);
      },
    );
    return () => {
      current = false;
    };
  }, [previewEntry]);

  const closePreview = useCallback(() => {
    setPreviewEntry(null);
    setPreviewData(null);
    setPreviewError(null);
    setPreviewLoading(false);
  }, []);
  const closeZip = useCallback(() => setZipOpen(false), []);
  const closeNewFolder = useCallback(() => setNewFolderOpen(false), []);

  const previewIndex = previewEntry ? previewable.findIndex((entry) => entry.key === previewEntry.key) : -1;
  const stepPreview = useCallback(
    (step: number) => {
      const next = previewIndex < 0 ? undefined : previewable[previewIndex + step];
      if (next) setPreviewEntry(next);
    },
    [previewIndex, previewable],
  );

  useEffect(() => {
    if (!previewEntry) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'ArrowLeft' && event.key !== 'ArrowRight') return;
      event.preventDefault();
      stepPreview(event.key === 'ArrowLeft' ? -1 : 1);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [previewEntry, stepPreview]);

  const previewDetail = previewEntry
    ? `${formatBytes(previewEntry.size)}${previewIndex >= 0 ? ` • Ảnh ${previewIndex + 1} / ${previewable.length}` : ''}`
    : '';

  const uploadsDisabled = busy || zipping || selectedCount === 0;
  const parentPath = listing?.parentPath ?? null;

  return (
    <section className="pane-panel local-browser" aria-label="Trình duyệt máy tính">
      <header className="pane-header">
        <div className="pane-title">
          <HardDrive size={17} aria-hidden="true" />
          <h2 className="truncate">Máy tính của tôi</h2>
        </div>
        <div className="pane-actions">
          {onSyncFolder && (
            <button
              type="button"
              className="btn btn-sm"
              title={
                canSyncToDrive
                  ? `Đồng bộ 1 chiều thư mục hiện tại vào "${target}" (chỉ upload tệp mới/thay đổi)`
                  : 'Hãy mở 1 thư mục trong My Drive hoặc Bộ nhớ dùng chung để đồng bộ'
              }
              disabled={busy || zipping || syncing || currentPath === '' || !canSyncToDrive}
              onClick={() => void sync()}
            >
              <RefreshCw size={14} className={syncing ? 'spin' : undefined} aria-hidden="true" />
              {syncing ? 'Đang quét...' : 'Đồng bộ'}
            </button>
          )}
          <button
            type="button"
            className="btn btn-sm"
            title={`Nén ${selectedCount} mục thành .zip rồi upload vào "${target}"`}
            disabled={uploadsDisabled}
            onClick={openZip}
          >
            <Archive size={14} aria-hidden="true" />
            Nén &amp; Up ({selectedCount})
          </button>
          <button
            type="button"
            className="btn btn-sm btn-primary"
            title={`Upload ${selectedCount} mục vào "${target}"`}
            disabled={uploadsDisabled}
            onClick={() => void upload()}
          >
            <Upload size={14} aria-hidden="true" />
            Upload → Drive ({selectedCount})
          </button>
        </div>
      </header>

      <nav className="local-roots" aria-label="Lối tắt thư mục máy tính">
        {(listing?.roots ?? []).map((root) => (
          <button
            key={root.key}
            type="button"
            className={root.path === currentPath ? 'local-root-chip active' : 'local-root-chip'}
            title={root.path}
            onClick={() => {
              if (!refuseLossy([root])) navigate(root.path);
            }}
          >
            <span className="truncate">{root.name}</span>
          </button>
        ))}
      </nav>

      <div className="local-toolbar">
        <button
          type="button"
          className="btn btn-icon btn-sm"
          title="Lên thư mục cha"
          aria-label="Lên thư mục cha"
          disabled={parentPath === null || loading}
          onClick={() => parentPath !== null && navigate(parentPath)}
        >
          <ArrowUp size={15} aria-hidden="true" />
        </button>
        <nav ref={crumbBarRef} className="local-breadcrumb" aria-label="Đường dẫn thư mục máy tính" title={currentPath}>
          {crumbs.length === 0 ? (
            <span className="local-crumb-empty">...</span>
          ) : (
            crumbs.map((crumb, index) => (
              <span key={crumb.path} className="local-crumb">
                {index > 0 && <ChevronRight size={13} className="local-crumb-sep" aria-hidden="true" />}
                <button
                  type="button"
                  className="local-crumb-btn"
                  aria-current={index === crumbs.length - 1 ? 'location' : undefined}
                  onClick={() => navigate(crumb.path)}
                >
                  {crumb.label}
                </button>
              </span>
            ))
          )}
        </nav>
        <button
          type="button"
          className="btn btn-icon btn-sm"
          title={copied ? 'Đã copy đường dẫn' : 'Copy đường dẫn hiện tại'}
          aria-label="Copy đường dẫn"
          disabled={currentPath === ''}
          onClick={() => void copyPath()}
        >
          {copied ? (
            <Check size={15} className="local-copied-icon" aria-hidden="true" />
          ) : (
            <Copy size={15} aria-hidden="true" />
          )}
        </button>
        <button
          type="button"
          className="btn btn-icon btn-sm"
          title="Mở thư mục khác..."
          aria-label="Mở thư mục khác"
          onClick={() => void pickFolder()}
        >
          <FolderOpen size={15} aria-hidden="true" />
        </button>
        <button
          type="button"
          className="btn btn-icon btn-sm"
          title="Tạo thư mục mới trên máy"
          aria-label="Tạo thư mục mới trên máy"
          disabled={currentPath === ''}
          onClick={() => setNewFolderOpen(true)}
        >
          <FolderPlus size={15} aria-hidden="true" />
        </button>
        <button
          type="button"
          className="btn btn-icon btn-sm"
          title={showHidden ? 'Ẩn tệp bắt đầu bằng dấu chấm' : 'Hiện tệp ẩn'}
          aria-label={showHidden ? 'Ẩn tệp ẩn' : 'Hiện tệp ẩn'}
          onClick={() => setShowHidden((shown) => !shown)}
        >
          {showHidden ? <Eye size={15} aria-hidden="true" /> : <EyeOff size={15} aria-hidden="true" />}
        </button>
        <button
          type="button"
          className="btn btn-icon btn-sm"
          title="Làm mới thư mục máy tính"
          aria-label="Làm mới thư mục máy tính"
          onClick={() => void load(currentPath || null)}
        >
          <RefreshCw size={15} className={loading ? 'spin' : undefined} aria-hidden="true" />
        </button>
      </div>

      <div className="local-filter-row">
        <input
          type="search"
          className="text-input local-filter-input"
          placeholder="Lọc nhanh tệp / thư mục trên máy..."
          aria-label="Lọc nhanh tệp trên máy tính"
          value={filterText}
          onChange={(event) => setFilterText(event.target.value)}
        />
        <select
          className="text-input local-sort-select"
          aria-label="Sắp xếp tệp trên máy tính"
          value={sortValue(sort)}
          onChange={(event) => setSort(parseSortValue(event.target.value))}
        >
          {LOCAL_SORT_OPTIONS.map((option) => (
            <option key={option.value} value={option.value}>
              {option.label}
            </option>
          ))}
        </select>
        {viewMode === 'grid' && visible.length > 0 && (
          <label className="local-select-all">
            <input type="checkbox" checked={allVisibleSelected(visible, selection)} onChange={selectAll} />
            Chọn tất cả
          </label>
        )}
        <div className="local-view-switch" role="group" aria-label="Chế độ hiển thị máy tính">
          <button
            type="button"
            className={viewMode === 'list' ? 'local-view-btn active' : 'local-view-btn'}
            aria-pressed={viewMode === 'list'}
            title="Xem dạng danh sách"
            onClick={() => setViewMode('list')}
          >
            Danh sách
          </button>
          <button
            type="button"
            className={viewMode === 'grid' ? 'local-view-btn active' : 'local-view-btn'}
            aria-pressed={viewMode === 'grid'}
            title="Xem dạng thẻ và ảnh thu nhỏ"
            onClick={() => setViewMode('grid')}
          >
            Dạng thẻ
          </button>
        </div>
        <span className="filter-meta">{visible.length} mục</span>
      </div>

      {error !== null && <div className="error-banner local-error">{error}</div>}

      {viewMode === 'list' ? (
        <LocalTable
          visible={visible}
          selection={selection}
          loading={loading}
          filterText={filterText}
          busy={busy}
          targetName={target}
          sort={sort}
          onSortHeader={onSortHeader}
          onSelectAll={selectAll}
          actions={actions}
        />
      ) : (
        <LocalCards
          visible={visible}
          selection={selection}
          loading={loading}
          filterText={filterText}
          busy={busy}
          targetName={target}
          actions={actions}
        />
      )}

      <PreviewDialog
        entry={previewEntry}
        detail={previewDetail}
        data={previewData}
        loading={previewLoading}
        error={previewError}
        busy={busy}
        hasPrevious={previewIndex > 0}
        hasNext={previewIndex >= 0 && previewIndex < previewable.length - 1}
        onPrevious={() => stepPreview(-1)}
        onNext={() => stepPreview(1)}
        onUpload={(entry) => void upload([entry])}
        onClose={closePreview}
      />
      <NewFolderDialog
        open={newFolderOpen}
        name={newFolderName}
        creating={creating}
        onNameChange={setNewFolderName}
        onSubmit={(event) => void submitNewFolder(event)}
        onClose={closeNewFolder}
      />
      <ZipDialog
        open={zipOpen}
        selectedCount={selectedCount}
        targetName={target}
        name={zipName}
        level={zipLevel}
        keepLocalCopy={keepLocalCopy}
        zipping={zipping}
        onNameChange={setZipName}
        onLevelChange={setZipLevel}
        onKeepLocalCopyChange={setKeepLocalCopy}
        onSubmit={(event) => void submitZip(event)}
        onClose={closeZip}
      />
    </section>
  );
}
