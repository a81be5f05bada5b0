// The two ways the local pane shows its visible entries: a table (`LocalTable`) and cards with
// thumbnails (`LocalCards`). Both receive the already filtered and sorted entries; long lists
// render only the window of rows in view (useWindowedList), and rows are memoised, so a check box
// click re-renders only the rows whose selection changed.
import { Folder, Upload } from 'lucide-react';
import { memo, useRef } from 'react';
import { RowIcon } from '../../components/RowIcon';
import { ariaSort, SortButton } from '../../components/SortButton';
import { formatBytes, splitFileName } from '../../lib/format';
import type { LocalEntry } from '../../lib/types';
import { useShownColumns } from '../../lib/useShownColumns';
import { useWindowedList, WindowedGrid, windowedItems, WindowedRows } from '../../lib/useWindowedList';
import { isLocalPreviewable, localTypeBadge, typeIcon } from '../images/itemRules';
import { LocalThumbnail } from '../images/LocalThumbnail';
import { allVisibleSelected, localMetaLine, type LocalSort, type LocalSortKey } from './localModel';

/** More visible rows than this render progressively (the table: a window of them). */
export const PROGRESSIVE_THRESHOLD = 120;
/** A table row's height before one is measured. */
const LOCAL_ROW_HEIGHT = 39;
/** A card row's height plus the gap below it, before one is measured. */
const LOCAL_CARD_PITCH = 230;

// Made at the first card's date, not when the page loads (see DriveItems.tsx).
let dateFormat: Intl.DateTimeFormat | null = null;
const formatDate = (ms: number) => (dateFormat ??= new Intl.DateTimeFormat('vi-VN')).format(new Date(ms));

export interface EntryActions {
  /** Selects or unselects the entry with this key. */
  onToggle: (key: string) => void;
  onOpenFolder: (entry: LocalEntry) => void;
  onPreview: (entry: LocalEntry) => void;
  onUpload: (entry: LocalEntry) => void;
}

interface EntryListProps {
  visible: readonly LocalEntry[];
  selection: ReadonlySet<string>;
  loading: boolean;
  filterText: string;
  busy: boolean;
  targetName: string;
}

function emptyText(filterText: string): string {
  return filterText !== '' ? 'Không có tệp nào khớp bộ lọc.' : 'Thư mục này đang trống.';
}

function uploadTitle(entry: LocalEntry, targetName: string): string {
  return `Upload "${entry.name}" vào "${targetName}"`;
}

function FileName({ name }: { name: string }) {
  const { stem, ext } = splitFileName(name);
  return (
    <span className="local-file-name" title={name}>
      <span className="local-file-stem">{stem}</span>
      {ext !== '' && <span className="local-file-ext">{ext}</span>}
    </span>
  );
}

interface RowProps {
  /** The row's position in the whole table, header row included (aria-rowindex). */
  rowIndex?: number;
  entry: LocalEntry;
  selected: boolean;
  busy: boolean;
  targetName: string;
  actions: EntryActions;
}

const LocalRow = memo(function LocalRow({ rowIndex, entry, selected, busy, targetName, actions }: RowProps) {
  const { Icon } = typeIcon(localTypeBadge(entry).tone);
  return (
    <tr className={selected ? 'selected' : undefined} aria-rowindex={rowIndex} data-window-row="">
      <td className="local-col-check">
        <input
          type="checkbox"
          aria-label={`Chọn ${entry.name}`}
          checked={selected}
          onChange={() => actions.onToggle(entry.key)}
        />
      </td>
      <td className="local-col-name">
        <div className="local-name-cell">
          {entry.isDir ? (
            <>
              <RowIcon icon={Folder} size={16} className="local-folder-icon" />
              <button
                type="button"
                className="local-folder-link truncate"
                title={entry.name}
                onClick={() => actions.onOpenFolder(entry)}
              >
                {entry.name}
              </button>
            </>
          ) : (
            <>
              <RowIcon icon={Icon} size={16} className="local-file-icon" />
              <FileName name={entry.name} />
            </>
          )}
        </div>
      </td>
      <td className="local-col-size">{entry.isDir ? '—' : formatBytes(entry.size)}</td>
      <td className="local-col-action">
        <button
          type="button"
          className="btn btn-icon btn-sm"
          title={uploadTitle(entry, targetName)}
          aria-label={`Upload ${entry.name} lên Drive`}
          disabled={busy}
          onClick={() => actions.onUpload(entry)}
        >
          <RowIcon icon={Upload} size={14} />
        </button>
      </td>
    </tr>
  );
});

export interface LocalTableProps extends EntryListProps {
  sort: LocalSort;
  onSortHeader: (key: LocalSortKey) => void;
  onSelectAll: () => void;
  actions: EntryActions;
}

export function LocalTable(props: LocalTableProps) {
  const { visible, selection, loading, filterText, busy, targetName, actions } = props;
  const wrapRef = useRef<HTMLDivElement>(null);
  const headRowRef = useRef<HTMLTableRowElement>(null);
  // A narrow pane hides the size column; the message rows span what is left.
  const shownColumns = useShownColumns(headRowRef, 4);
  const progressive = !loading && visible.length > PROGRESSIVE_THRESHOLD;
  const progress = useWindowedList({
    containerRef: wrapRef,
    itemCount: visible.length,
    rowHeight: LOCAL_ROW_HEIGHT,
    enabled: progressive,
  });

  let body;
  if (loading) {
    body = (
      <tr>
        <td colSpan={shownColumns} className="local-table-status">
          Đang đọc thư mục...
        </td>
      </tr>
    );
  } else if (visible.length === 0) {
    body = (
      <tr>
        <td colSpan={shownColumns} className="local-table-status">
          {emptyText(filterText)}
        </td>
      </tr>
    );
  } else {
    body = (
      <WindowedRows list={progress}>
        {windowedItems(progress, visible, (entry) => entry.key).map(({ item: entry, key, index }) => (
          <LocalRow
            key={key}
            rowIndex={index + 2}
            entry={entry}
            selected={selection.has(entry.key)}
            busy={busy}
            targetName={targetName}
            actions={actions}
          />
        ))}
      </WindowedRows>
    );
  }

  // As in the Drive table: the length of a list whose far rows are not in the document.
  const rowCount = loading || visible.length === 0 ? undefined : visible.length + 1;
  return (
    <div ref={wrapRef} className="pane-table-wrap">
      <table className="drive-table local-table" aria-rowcount={rowCount}>
        <thead>
          <tr ref={headRowRef} aria-rowindex={rowCount === undefined ? undefined : 1}>
            <th className="local-col-check">
              <input
                type="checkbox"
                aria-label="Chọn tất cả tệp máy tính"
                checked={allVisibleSelected(visible, selection)}
                onChange={props.onSelectAll}
              />
            </th>
            <th className="local-col-name" aria-sort={ariaSort(props.sort, 'name')}>
              <SortButton label="Tên tệp / Thư mục" sortKey="name" sort={props.sort} onSort={props.onSortHeader} />
            </th>
            <th className="local-col-size" aria-sort={ariaSort(props.sort, 'size')}>
              <SortButton label="Kích thước" sortKey="size" sort={props.sort} onSort={props.onSortHeader} />
            </th>
            <th className="local-col-action" title="Tải lên Google Drive">
              Up
            </th>
          </tr>
        </thead>
        <tbody>{body}</tbody>
      </table>
    </div>
  );
}

const LocalCard = memo(function LocalCard({ entry, selected, busy, targetName, actions }: RowProps) {
  const opens = entry.isDir || isLocalPreviewable(entry);
  const open = () => (entry.isDir ? actions.onOpenFolder(entry) : actions.onPreview(entry));
  return (
    <div className={selected ? 'drive-card local-card selected' : 'drive-card local-card'} data-window-row="">
      <input
        type="checkbox"
        className="drive-card-check"
        aria-label={`Chọn ${entry.name}`}
        checked={selected}
        onChange={() => actions.onToggle(entry.key)}
      />
      {opens ? (
        <button
          type="button"
          className="local-card-media"
          aria-label={entry.isDir ? `Mở thư mục ${entry.name}` : `Xem trước ảnh ${entry.name}`}
          onClick={open}
        >
          <LocalThumbnail entry={entry} />
        </button>
      ) : (
        <div className="local-card-media">
          <LocalThumbnail entry={entry} />
        </div>
      )}
      <div className="local-card-title">
        {entry.isDir ? (
          <button type="button" className="local-folder-link" title={entry.name} onClick={open}>
            <Folder size={14} className="local-folder-icon" aria-hidden="true" />
            <span className="truncate">{entry.name}</span>
          </button>
        ) : (
          <FileName name={entry.name} />
        )}
      </div>
      <div className="local-card-meta truncate">{localMetaLine(entry, formatBytes(entry.size), formatDate)}</div>
      <button
        type="button"
        className="btn btn-sm local-card-upload"
        title={uploadTitle(entry, targetName)}
        aria-label={`Upload ${entry.name} lên Drive`}
        disabled={busy}
        onClick={() => actions.onUpload(entry)}
      >
        <RowIcon icon={Upload} size={14} />
        Up
      </button>
    </div>
  );
});

export interface LocalCardsProps extends EntryListProps {
  actions: EntryActions;
}

export function LocalCards(props: LocalCardsProps) {
  const { visible, selection, loading, filterText, busy, targetName, actions } = props;
  const wrapRef = useRef<HTMLDivElement>(null);
  // Many cards render progressively too: a hundred thousand at once would stall the window.
  const progressive = !loading && visible.length > PROGRESSIVE_THRESHOLD;
  const progress = useWindowedList({
    containerRef: wrapRef,
    itemCount: visible.length,
    rowHeight: LOCAL_CARD_PITCH,
    enabled: progressive,
    grid: true,
  });

  return (
    <div ref={wrapRef} className="drive-grid-wrap">
      {loading ? (
        <p className="local-grid-status">Đang đọc thư mục...</p>
      ) : visible.length === 0 ? (
        <p className="local-grid-status">{emptyText(filterText)}</p>
      ) : (
        <WindowedGrid list={progress} className="drive-grid">
          {windowedItems(progress, visible, (entry) => entry.key).map(({ item: entry, key }) => (
            <LocalCard
              key={key}
              entry={entry}
              selected={selection.has(entry.key)}
              busy={busy}
              targetName={targetName}
              actions={actions}
            />
          ))}
        </WindowedGrid>
      )}
    </div>
  );
}
