// The transfers tab: the link card, the bandwidth chart, batch progress, the task list and its
// controls. It keeps no transfer state: the shell hands in the tasks, stats, chart history and
// settings and reloads the list when asked (`onRefresh`). Built for long lists: rows are memoised
// per task, every callback they get is stable, and past 80 shown tasks the list renders
// progressively inside its scroll container ("transfer-queue-scroll").
import {
  CloudUpload,
  Coffee,
  Gauge,
  LoaderCircle,
  Pause,
  Play,
  RotateCcw,
  Search,
  Trash2,
  X,
  type LucideIcon,
} from 'lucide-react';
import { useCallback, useMemo, useRef, useState } from 'react';
import { api } from '../../lib/api';
import { errorText, openDialog } from '../../lib/bridge';
import { toast } from '../../lib/toast';
import type { AppSettings, TransferStats, TransferTask } from '../../lib/types';
import { useIncrementalList } from '../../lib/useIncrementalList';
import {
  EMPTY_LINK_ERROR,
  LINK_TARGET_DIALOG_TITLE,
  SHARE_NO_LINK_ERROR,
  UPLOAD_FILES_DIALOG_TITLE,
  UPLOAD_FOLDERS_DIALOG_TITLE,
  linkSuccessText,
  pickedPaths,
  shareCopiedToast,
  shareCreatedToast,
  singlePickedPath,
  uploadQueuedToast,
} from './actions';
import { CancelAllDialog, type CancelAllDialogHandle } from './CancelAllDialog';
import { ChartCard } from './ChartCard';
import type { BandwidthSample } from './chart';
import { copyText } from './clipboard';
import { bulkButtons, bulkSuccessToast, transferCounts, type BulkAction, type RowControlKind } from './controls';
import {
  DIRECTION_OPTIONS,
  SORT_OPTIONS,
  START_FILTERS,
  TAB_OPTIONS,
  clearedFilters,
  countLine,
  filterAndSortTasks,
  filtersChanged,
  rendersProgressively,
  type DirectionFilter,
  type SortOrder,
  type TransferFilters,
} from './filters';
import { LinkCard } from './LinkCard';
import { batchProgress, batchShapeKey, remainingTime } from './progress';
import {
  keepAwakePressed,
  keepAwakeToast,
  parseQuickLimit,
  quickLimitOptions,
  speedLimitToast,
  withKeepAwakeToggled,
  withSpeedLimit,
} from './quickSettings';
import { DismissibleError } from '../../components/DismissibleError';
import { TransferRow } from './TransferRow';
import './transfers.css';

export interface TransfersViewProps {
  tasks: TransferTask[];
  stats: TransferStats;
  history: BandwidthSample[];
  isDragging: boolean;
  authenticated: boolean;
  settings: AppSettings;
  onSettingsChange: (settings: AppSettings) => void;
  onRequireAuth: () => void;
  /** Reloads the task list; answers when the new list is in place. */
  onRefresh: () => Promise<void>;
}

const BULK_ICONS: Record<BulkAction, LucideIcon> = {
  retryFailed: RotateCcw,
  pauseAll: Pause,
  resumeAll: Play,
  cancelAll: X,
  clearFinished: Trash2,
};

const BULK_COMMANDS: Record<BulkAction, () => Promise<unknown>> = {
  retryFailed: () => api.retryFailed(),
  pauseAll: () => api.pauseAll(),
  resumeAll: () => api.resumeAll(),
  cancelAll: () => api.cancelAll(),
  clearFinished: () => api.clearFinished(),
};

export function TransfersView(props: TransfersViewProps) {
  const { tasks, stats, history, isDragging, settings } = props;

  const [filters, setFilters] = useState<TransferFilters>(START_FILTERS);
  const [linkInput, setLinkInput] = useState('');
  const [linkBusy, setLinkBusy] = useState(false);
  const [linkSuccess, setLinkSuccess] = useState<string | null>(null);
  const [bulkRunning, setBulkRunning] = useState<BulkAction | null>(null);
  const [sharingTaskId, setSharingTaskId] = useState<string | null>(null);
  const [viewError, setViewError] = useState<string | null>(null);

  // The handlers below are stable (the rows and cards are memoised) and read the newest values here.
  const latest = useRef({ props, linkInput });
  latest.current = { props, linkInput };
  // Guards that must hold before React re-renders (a double click, a second submit).
  const linkBusyRef = useRef(false);
  const bulkRef = useRef<BulkAction | null>(null);
  const sharingRef = useRef<string | null>(null);

  const scrollRef = useRef<HTMLDivElement>(null);
  const dialogRef = useRef<CancelAllDialogHandle>(null);

  const counts = useMemo(() => transferCounts(tasks), [tasks]);
  // The card's figures follow the stats samples and changes of the tasks' shape, not every byte
  // event: redrawing the card is the costliest drawing of a busy page.
  const shapeKey = useMemo(() => batchShapeKey(tasks), [tasks]);
  const batch = useMemo(() => batchProgress(tasks), [shapeKey, stats]);
  const remaining = useMemo(
    () => remainingTime(tasks, { totalUploadBps: stats.totalUploadBps, totalDownloadBps: stats.totalDownloadBps }),
    [shapeKey, stats],
  );
  const shown = useMemo(() => filterAndSortTasks(tasks, filters), [tasks, filters]);

  const list = useIncrementalList({
    containerRef: scrollRef,
    itemCount: shown.length,
    enabled: rendersProgressively(shown.length),
  });

  const fail = useCallback((reason: unknown) => setViewError(errorText(reason)), []);

  const handleLinkInput = useCallback((text: string) => {
    setLinkInput(text);
    setLinkSuccess(null);
  }, []);

  const startLinkDownload = useCallback(
    async (pickTarget: boolean) => {
      const { props: current, linkInput: input } = latest.current;
      if (!current.authenticated) {
        current.onRequireAuth();
        return;
      }
      if (linkBusyRef.current) return;
      const raw = input.trim();
      if (raw === '') {
        setViewError(EMPTY_LINK_ERROR);
        return;
      }
      setViewError(null);
      setLinkSuccess(null);
      let target: string | null = null;
      if (pickTarget) {
        let answer: string | string[] | null;
        try {
          answer = await openDialog({ directory: true, multiple: false, title: LINK_TARGET_DIALOG_TITLE });
        } catch (reason) {
          fail(reason);
          return;
        }
        target = singlePickedPath(answer);
        if (target === null || linkBusyRef.current) return;
      }
      linkBusyRef.current = true;
      setLinkBusy(true);
      try {
        const queued = await api.enqueueDownloadFromLinks(raw, target);
        setLinkInput('');
        setLinkSuccess(linkSuccessText(queued.length));
        void latest.current.props.onRefresh();
      } catch (reason) {
        fail(reason);
      } finally {
        linkBusyRef.current = false;
        setLinkBusy(false);
      }
    },
    [fail],
  );

  const pickUpload = useCallback(
    async (folders: boolean) => {
      const current = latest.current.props;
      if (!current.authenticated) {
        current.onRequireAuth();
        return;
      }
      setViewError(null);
      try {
        const paths = pickedPaths(
          await openDialog({
            directory: folders,
            multiple: true,
            title: folders ? UPLOAD_FOLDERS_DIALOG_TITLE : UPLOAD_FILES_DIALOG_TITLE,
          }),
        );
        if (paths.length === 0) return;
        await api.enqueueUploads(paths, 'root');
        toast.success(uploadQueuedToast(paths.length));
        await latest.current.props.onRefresh();
      } catch (reason) {
        fail(reason);
      }
    },
    [fail],
  );

  const runBulk = useCallback(
    async (action: BulkAction) => {
      if (bulkRef.current !== null) return;
      const failedAtClick = transferCounts(latest.current.props.tasks).onlyFailed;
      bulkRef.current = action;
      setBulkRunning(action);
      setViewError(null);
      try {
        await BULK_COMMANDS[action]();
        await latest.current.props.onRefresh();
        toast.success(bulkSuccessToast(action, failedAtClick));
      } catch (reason) {
        fail(reason);
      } finally {
        bulkRef.current = null;
        setBulkRunning(null);
      }
    },
    [fail],
  );

  const share = useCallback(
    async (task: TransferTask) => {
      const fileId = task.driveFileId;
      if (!fileId || sharingRef.current === task.id) return;
      sharingRef.current = task.id;
      setSharingTaskId(task.id);
      setViewError(null);
      try {
        const result = await api.createDriveShareLinks([fileId], 'reader');
        const url = result.links[0]?.url;
        if (!url) {
          setViewError(SHARE_NO_LINK_ERROR);
        } else if (await copyText(url)) {
          toast.success(shareCopiedToast(task.fileName));
        } else {
          toast.success(shareCreatedToast(url));
        }
      } catch (reason) {
        fail(reason);
      } finally {
        // A later share may have taken the mark over; only the latest shows it.
        if (sharingRef.current === task.id) {
          sharingRef.current = null;
          setSharingTaskId(null);
        }
      }
    },
    [fail],
  );

  const handleControl = useCallback(
    (kind: RowControlKind, task: TransferTask) => {
      if (kind === 'share') {
        void share(task);
        return;
      }
      setViewError(null);
      const run = async () => {
        switch (kind) {
          case 'pause':
            return api.pauseTransfer(task.id);
          case 'resume':
          case 'retry':
            return api.resumeTransfer(task.id);
          case 'cancel':
            return api.cancelTransfer(task.id);
          case 'reveal':
            return api.revealInFolder(task.localPath);
          case 'remove':
            await api.removeTransfer(task.id);
            return latest.current.props.onRefresh();
        }
      };
      run().catch(fail);
    },
    [share, fail],
  );

  const saveSettings = useCallback(
    async (next: AppSettings, message: string) => {
      try {
        const saved = await api.updateSettings(next);
        latest.current.props.onSettingsChange(saved);
        toast.info(message);
      } catch (reason) {
        fail(reason);
      }
    },
    [fail],
  );

  const changeLimit = (value: string) => {
    const limit = parseQuickLimit(value);
    void saveSettings(withSpeedLimit(settings, limit), speedLimitToast(limit));
  };

  const toggleKeepAwake = () => {
    const next = withKeepAwakeToggled(settings);
    void saveSettings(next, keepAwakeToast(next.keepAwake));
  };

  const setFilter = <K extends keyof TransferFilters>(key: K, value: TransferFilters[K]) =>
    setFilters((current) => ({ ...current, [key]: value }));

  const rows = list.isVirtualized ? shown.slice(list.startIndex, list.endIndex) : shown;
  const awake = keepAwakePressed(settings);

  return (
    <>
      <div className="transfer-queue-layout">
        <div className="transfer-queue-header">
          {viewError !== null ? (
            <DismissibleError message={viewError} onDismiss={() => setViewError(null)} />
          ) : null}

          <div className="overview-grid">
            <LinkCard
              isDragging={isDragging}
              busy={linkBusy}
              input={linkInput}
              success={linkSuccess}
              onInputChange={handleLinkInput}
              onDownload={startLinkDownload}
              onPickUpload={pickUpload}
            />
            <ChartCard history={history} stats={stats} batch={batch} remaining={remaining} />
          </div>

          <div className="toolbar">
            <div className="tabs" role="tablist" aria-label="Bộ lọc hàng đợi">
              {TAB_OPTIONS.map((option) => {
                const selected = filters.tab === option.tab;
                return (
                  <button
                    key={option.tab}
                    type="button"
                    role="tab"
                    aria-selected={selected}
                    className={`tab-btn${selected ? ' active' : ''}`}
                    onClick={() => setFilter('tab', option.tab)}
                  >
                    {option.label}
                    <span className="tab-count">{counts[option.count]}</span>
                  </button>
                );
              })}
            </div>
            <div className="topbar-actions">
              {bulkButtons(counts, bulkRunning).map((button) => {
                const Icon = button.busy ? LoaderCircle : BULK_ICONS[button.action];
                return (
                  <button
                    key={button.action}
                    type="button"
                    className={`btn btn-sm${button.extraClass ? ` ${button.extraClass}` : ''}`}
                    disabled={button.disabled}
                    onClick={() =>
                      button.action === 'cancelAll' ? dialogRef.current?.open() : void runBulk(button.action)
                    }
                  >
                    <Icon size={14} className={button.busy ? 'spin' : undefined} aria-hidden="true" />
                    {button.text}
                  </button>
                );
              })}
            </div>
          </div>

          <div className="filter-bar" role="search" aria-label="Bộ lọc tác vụ truyền tải">
            <div className="filter-group">
              <Search size={14} className="filter-search-icon" aria-hidden="true" />
              <input
                type="search"
                className="filter-input"
                placeholder="Lọc theo tên tệp hoặc đường dẫn..."
                aria-label="Lọc tác vụ theo tên tệp hoặc đường dẫn"
                value={filters.text}
                onChange={(event) => setFilter('text', event.target.value)}
              />
              <select
                className="filter-select"
                aria-label="Lọc theo chiều truyền"
                value={filters.direction}
                onChange={(event) => setFilter('direction', event.target.value as DirectionFilter)}
              >
                {DIRECTION_OPTIONS.map((option) => (
                  <option key={option.value} value={option.value}>
                    {option.label}
                  </option>
                ))}
              </select>
              <select
                className="filter-select"
                aria-label="Sắp xếp tác vụ"
                value={filters.sort}
                onChange={(event) => setFilter('sort', event.target.value as SortOrder)}
              >
                {SORT_OPTIONS.map((option) => (
                  <option key={option.value} value={option.value}>
                    {option.label}
                  </option>
                ))}
              </select>
              {filtersChanged(filters) ? (
                <button type="button" className="btn btn-sm" onClick={() => setFilters(clearedFilters)}>
                  <RotateCcw size={13} aria-hidden="true" />
                  Xóa lọc
                </button>
              ) : null}
              <label className="speed-cap-wrap">
                <Gauge size={14} aria-hidden="true" />
                <select
                  className="filter-select"
                  aria-label="Giới hạn băng thông nhanh"
                  value={String(settings.speedLimitMbps)}
                  onChange={(event) => changeLimit(event.target.value)}
                >
                  {quickLimitOptions(settings.speedLimitMbps).map((option) => (
                    <option key={option.value} value={option.value}>
                      {option.label}
                    </option>
                  ))}
                </select>
              </label>
              <button
                type="button"
                className={`btn btn-sm btn-awake${awake ? ' btn-awake-active' : ''}`}
                title="Tự động chống ngủ máy khi đang truyền tải"
                aria-pressed={awake}
                onClick={toggleKeepAwake}
              >
                <Coffee size={14} aria-hidden="true" />
                Chống ngủ máy
              </button>
            </div>
            <span className="filter-meta">{countLine(shown.length, counts.all)}</span>
          </div>
        </div>

        <div className="transfer-queue-scroll" ref={scrollRef}>
          {shown.length === 0 ? (
            <div className="empty-state">
              <CloudUpload size={32} aria-hidden="true" />
              <div className="empty-state-title">Chưa có tác vụ truyền tải nào trong mục này.</div>
              <div className="field-desc">
                Kéo thả file vào cửa sổ, bấm nút bên dưới hoặc vào tab Google Drive để tải xuống đa luồng.
              </div>
              <div className="empty-state-actions">
                <button type="button" className="btn btn-primary btn-sm" onClick={() => void pickUpload(false)}>
                  Chọn tệp Upload
                </button>
                <button type="button" className="btn btn-sm" onClick={() => void pickUpload(true)}>
                  Chọn thư mục Upload
                </button>
              </div>
            </div>
          ) : (
            <div
              className="transfer-list"
              style={list.isVirtualized ? { paddingTop: list.topPadding, paddingBottom: list.bottomPadding } : undefined}
            >
              {rows.map((task) => (
                <TransferRow
                  key={task.id}
                  task={task}
                  sharing={sharingTaskId === task.id}
                  onControl={handleControl}
                />
              ))}
            </div>
          )}
        </div>
      </div>
      <CancelAllDialog
        ref={dialogRef}
        cancellableCount={counts.cancellable}
        busy={bulkRunning !== null}
        onConfirm={() => void runBulk('cancelAll')}
      />
    </>
  );
}
