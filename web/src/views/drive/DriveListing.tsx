// The Drive browser's listing area: the table (`DriveTable`) and the card grid (`DriveCardGrid`).
// Each holds its own window over a long listing (useWindowedList), so scrolling re-renders the
// listing alone, not the whole browser around it.
import { useRef, type ReactNode } from 'react';
import { ariaSort, SortButton } from '../../components/SortButton';
import type { DriveFile } from '../../lib/types';
import { useShownColumns } from '../../lib/useShownColumns';
import { useWindowedList, WindowedGrid, windowedItems, WindowedRows } from '../../lib/useWindowedList';
import { allVisibleSelected, type SortKey, type SortState } from './driveFilters';
import { DriveCard, DriveRow, type DriveItemActions, type RowPlace } from './DriveItems';

/** Listings longer than this render only the window in view. */
const WINDOWED_THRESHOLD = 120;
/** A list row's height before one is measured. */
const DRIVE_ROW_HEIGHT = 39;
/** A card row's height plus the gap below it, before one is measured. */
const DRIVE_CARD_PITCH = 230;
const LOADING_TEXT = 'Đang tải danh sách từ Google Drive...';

export interface DriveListingProps {
  visible: readonly DriveFile[];
  loading: boolean;
  /** Shown when nothing is visible. */
  emptyText: string;
  selection: ReadonlySet<string>;
  busy: boolean;
  sharing: boolean;
  actions: DriveItemActions;
}

export interface DriveTableProps extends DriveListingProps {
  place: RowPlace;
  trashRowActions: (item: DriveFile) => ReactNode;
  sort: SortState;
  onSort: (key: SortKey) => void;
  onSelectAll: () => void;
}

export function DriveTable(props: DriveTableProps) {
  const { visible, loading, selection, busy, sharing, actions, place, sort, onSort } = props;
  const wrapRef = useRef<HTMLDivElement>(null);
  const headRowRef = useRef<HTMLTableRowElement>(null);
  // A narrow pane hides the size column; the message rows span what is left.
  const shownColumns = useShownColumns(headRowRef, 5);
  const rows = useWindowedList({
    containerRef: wrapRef,
    itemCount: visible.length,
    rowHeight: DRIVE_ROW_HEIGHT,
    enabled: !loading && visible.length > WINDOWED_THRESHOLD,
  });

  let tableBody;
  if (loading) {
    tableBody = (
      <tr className="drive-table-message">
        <td colSpan={shownColumns}>{LOADING_TEXT}</td>
      </tr>
    );
  } else if (visible.length === 0) {
    tableBody = (
      <tr className="drive-table-message">
        <td colSpan={shownColumns}>{props.emptyText}</td>
      </tr>
    );
  } else {
    tableBody = (
      <WindowedRows list={rows}>
        {windowedItems(rows, visible, (item) => item.id).map(({ item, key, index }) => (
          <DriveRow
            key={key}
            rowIndex={index + 2}
            item={item}
            selected={selection.has(item.id)}
            busy={busy}
            sharing={sharing}
            place={place}
            actions={actions}
            trashActions={place === 'trash' ? props.trashRowActions(item) : undefined}
          />
        ))}
      </WindowedRows>
    );
  }
  // Rows past the window are not in the document: the count tells assistive technology the
  // list's length (the header row is row 1).
  const rowCount = loading || visible.length === 0 ? undefined : visible.length + 1;
  return (
    <div className="drive-table-wrap" ref={wrapRef}>
      <table className="drive-table" aria-rowcount={rowCount}>
        <caption className="drive-sr-only">Danh sách tệp và thư mục trên Google Drive</caption>
        <thead>
          <tr ref={headRowRef} aria-rowindex={rowCount === undefined ? undefined : 1}>
            <th className="col-check">
              <input
                type="checkbox"
                aria-label="Chọn tất cả"
                checked={allVisibleSelected(selection, visible)}
                onChange={props.onSelectAll}
              />
            </th>
            <th className="col-name" aria-sort={ariaSort(sort, 'name')}>
              <SortButton label="Tên tệp / Thư mục" sortKey="name" sort={sort} onSort={onSort} />
            </th>
            <th className="col-size" aria-sort={ariaSort(sort, 'size')}>
              <SortButton label="Kích thước" sortKey="size" sort={sort} onSort={onSort} />
            </th>
            <th className="col-date" aria-sort={ariaSort(sort, 'modifiedTime')}>
              <SortButton label="Cập nhật" sortKey="modifiedTime" sort={sort} onSort={onSort} />
            </th>
            <th className="col-actions">Thao tác</th>
          </tr>
        </thead>
        <tbody>{tableBody}</tbody>
      </table>
    </div>
  );
}

export function DriveCardGrid({ visible, loading, emptyText, selection, busy, sharing, actions }: DriveListingProps) {
  const wrapRef = useRef<HTMLDivElement>(null);
  const cards = useWindowedList({
    containerRef: wrapRef,
    itemCount: visible.length,
    rowHeight: DRIVE_CARD_PITCH,
    enabled: !loading && visible.length > WINDOWED_THRESHOLD,
    grid: true,
  });

  let content;
  if (loading) content = <p className="drive-grid-message">{LOADING_TEXT}</p>;
  else if (visible.length === 0) content = <p className="drive-grid-message">{emptyText}</p>;
  else {
    content = (
      <WindowedGrid list={cards} className="drive-grid">
        {windowedItems(cards, visible, (item) => item.id).map(({ item, key }) => (
          <DriveCard
            key={key}
            item={item}
            selected={selection.has(item.id)}
            busy={busy}
            sharing={sharing}
            actions={actions}
          />
        ))}
      </WindowedGrid>
    );
  }
  return (
    <div className="drive-grid-wrap" ref={wrapRef}>
      {content}
    </div>
  );
}
