// The Drive pane's bars above the list: the header (title or space switcher, the selection's
// actions, share history, the split toggle), the kind chips of My Drive, the navigation (trail,
// search, upload, new folder, refresh) and the filter row (filters, select all, view switch,
// count). `DrivePane` renders it with its state and the operations it lends; everything it does
// goes back through those.
import {
  ChevronRight,
  Cloud,
  Columns2,
  Download,
  FilterX,
  FolderPlus,
  FolderUp,
  LayoutGrid,
  List,
  RefreshCw,
  Search,
  Trash2,
  Upload,
} from 'lucide-react';
import type { FormEvent, RefObject } from 'react';
import { KIND_OPTIONS, SIZE_OPTIONS, type DriveKind, type SizeFilter } from './driveFilters';
import type { DriveCrumb, DriveMode, DrivePlaceFlags } from './driveHost';
import type { DrivePanePrefs } from './DrivePane';
import { DRIVE_SPACES, UPLOAD_BLOCKED_TEXT } from './driveTrail';
import type { DriveOperations } from './useDriveOperations';
import type { DriveSharing } from './useDriveSharing';

export interface DriveToolbarProps {
  mode: DriveMode;
  trail: DriveCrumb[];
  flags: DrivePlaceFlags;
  prefs: DrivePanePrefs;
  busy: boolean;
  loading: boolean;
  /** How many items are selected. */
  count: number;
  /** The local pane's folder, "" until it reports one. */
  localPath: string;
  ops: Pick<DriveOperations, 'downloadItems' | 'askDelete' | 'pickAndUpload' | 'openCreateFolder'>;
  sharing: Pick<DriveSharing, 'shareButton' | 'historyButton' | 'trashButtons'>;
  searchText: string;
  setSearchText: (text: string) => void;
  /** Searches the whole Drive for the search text. */
  onSearch: () => void;
  filterText: string;
  setFilterText: (text: string) => void;
  /** The filter input, focused by the pane's Ctrl+F. */
  filterInputRef: RefObject<HTMLInputElement>;
  filtersActive: boolean;
  /** How many items pass the filters. */
  visibleCount: number;
  allSelected: boolean;
  onSelectAll: () => void;
  onCrumb: (index: number) => void;
  onSpace: (space: DriveCrumb) => void;
  onRefresh: () => void;
}

export function DriveToolbar({
  mode,
  trail,
  flags,
  prefs,
  busy,
  loading,
  count,
  localPath,
  ops,
  sharing,
  searchText,
  setSearchText,
  onSearch,
  filterText,
  setFilterText,
  filterInputRef,
  filtersActive,
  visibleCount,
  allSelected,
  onSelectAll,
  onCrumb,
  onSpace,
  onRefresh,
}: DriveToolbarProps) {
  const { view, setView, kind, setKind, sizeFilter, setSizeFilter, split } = prefs;
  const selectionActionsDisabled = busy || count === 0 || flags.inSharedDrivesList;
  const writeTitle = (text: string, blocked: string) => (flags.canWriteHere ? text : blocked);
  const submitSearch = (event: FormEvent) => {
    event.preventDefault();
    onSearch();
  };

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
                onClick={() => onSpace(space)}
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
            onClick={prefs.toggleSplit}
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
              onClick={() => onCrumb(index)}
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
          onClick={onRefresh}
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
      {filtersActive && (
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
      {view === 'grid' && visibleCount > 0 && (
        <label className="drive-select-all">
          <input type="checkbox" checked={allSelected} onChange={onSelectAll} />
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
      <span className="filter-meta">{visibleCount} mục</span>
    </div>
  );

  return (
    <>
      {header}
      {kindChips}
      {navigation}
      {filterRow}
    </>
  );
}
