// The two ways the Drive browser shows a listing: table rows (`DriveRow`) and cards
// (`DriveCard`). Both are memoised and take a stable `DriveItemActions` object, so toggling one
// check box re-renders one row of a long folder, not all of them.
import { Download, Folder, File as FileIcon, Share2, Trash2 } from 'lucide-react';
import { memo, type MouseEvent, type ReactNode } from 'react';
import { RowIcon } from '../../components/RowIcon';
import { formatBytes, splitFileName } from '../../lib/format';
import type { DriveFile } from '../../lib/types';
import { DriveThumbnail } from '../images/DriveThumbnail';
import { isDrivePreviewable } from '../images/itemRules';

export interface DriveItemActions {
  open: (item: DriveFile) => void;
  preview: (item: DriveFile) => void;
  toggle: (id: string) => void;
  contextMenu: (event: MouseEvent, item: DriveFile) => void;
  share: (item: DriveFile) => void;
  download: (item: DriveFile) => void;
  remove: (item: DriveFile) => void;
}

/** Which row actions a place offers. */
export type RowPlace = 'normal' | 'trash' | 'shared-drives';

// The options toLocaleString and toLocaleDateString use, in formatters made once: each of those
// calls builds a formatter of its own, a third of a millisecond per row. Made at the first use,
// not when the page loads: the first formatter of the page costs the locale data's start-up.
let dateTimeFormat: Intl.DateTimeFormat | null = null;
let dateFormat: Intl.DateTimeFormat | null = null;

export function formatDateTime(value: string | null): string {
  if (!value) return '—';
  const date = new Date(value);
  if (Number.isNaN(date.getTime())) return '—';
  dateTimeFormat ??= new Intl.DateTimeFormat('vi-VN', {
    year: 'numeric',
    month: 'numeric',
    day: 'numeric',
    hour: 'numeric',
    minute: 'numeric',
    second: 'numeric',
  });
  return dateTimeFormat.format(date);
}

export function formatDate(value: string | null): string | null {
  if (!value) return null;
  const date = new Date(value);
  if (Number.isNaN(date.getTime())) return null;
  dateFormat ??= new Intl.DateTimeFormat('vi-VN', { year: 'numeric', month: 'numeric', day: 'numeric' });
  return dateFormat.format(date);
}

/** A name as stem and extension, so the stem truncates and the extension stays readable. */
export function ItemName({ name }: { name: string }) {
  const { stem, ext } = splitFileName(name);
  return (
    <span className="drive-item-name">
      <span className="name-stem">{stem}</span>
      {ext !== '' && <span className="name-ext">{ext}</span>}
    </span>
  );
}

interface QuickActionsProps {
  item: DriveFile;
  busy: boolean;
  sharing: boolean;
  actions: DriveItemActions;
}

function QuickActions({ item, busy, sharing, actions }: QuickActionsProps) {
  return (
    <>
      <button
        type="button"
        className="btn btn-sm btn-icon quick-share"
        title={`Lấy nhanh link chia sẻ: ${item.name}`}
        aria-label={`Lấy link chia sẻ ${item.name}`}
        disabled={busy || sharing}
        onClick={() => actions.share(item)}
      >
        <RowIcon icon={Share2} size={13} />
      </button>
      <button
        type="button"
        className="btn btn-sm"
        title={`Tải ${item.name}`}
        disabled={busy}
        onClick={() => actions.download(item)}
      >
        <RowIcon icon={Download} size={13} />
        <span className="quick-download-label">Tải</span>
      </button>
      <button
        type="button"
        className="btn btn-sm btn-icon btn-danger"
        title={`Xóa ${item.name}`}
        aria-label={`Xóa ${item.name}`}
        disabled={busy}
        onClick={() => actions.remove(item)}
      >
        <RowIcon icon={Trash2} size={13} />
      </button>
    </>
  );
}

export interface DriveRowProps {
  /** The row's position in the whole table, header row included (aria-rowindex). */
  rowIndex?: number;
  item: DriveFile;
  selected: boolean;
  busy: boolean;
  sharing: boolean;
  place: RowPlace;
  actions: DriveItemActions;
  /** The trash row's restore and permanent-delete actions. */
  trashActions?: ReactNode;
}

export const DriveRow = memo(function DriveRow({
  rowIndex,
  item,
  selected,
  busy,
  sharing,
  place,
  actions,
  trashActions,
}: DriveRowProps) {
  const previewable = !item.isFolder && isDrivePreviewable(item);
  let name: ReactNode = <ItemName name={item.name} />;
  if (item.isFolder) {
    name = (
      <button type="button" className="drive-name-btn" onClick={() => actions.open(item)}>
        {name}
      </button>
    );
  } else if (previewable) {
    name = (
      <button
        type="button"
        className="drive-name-btn"
        title={`Xem trước: ${item.name}`}
        onClick={() => actions.preview(item)}
      >
        {name}
      </button>
    );
  }
  let rowActions: ReactNode;
  if (place === 'trash') rowActions = trashActions;
  else if (place === 'shared-drives')
    rowActions = (
      <button type="button" className="btn btn-sm" onClick={() => actions.open(item)}>
        Mở
      </button>
    );
  else rowActions = <QuickActions item={item} busy={busy} sharing={sharing} actions={actions} />;
  return (
    <tr
      className={selected ? 'selected' : undefined}
      aria-rowindex={rowIndex}
      data-window-row=""
      onContextMenu={(event) => actions.contextMenu(event, item)}
    >
      <td className="col-check">
        <input
          type="checkbox"
          aria-label={`Chọn ${item.name}`}
          checked={selected}
          onChange={() => actions.toggle(item.id)}
        />
      </td>
      <td className="col-name">
        <div className="drive-name-cell">
          {item.isFolder ? (
            <RowIcon icon={Folder} size={16} className="drive-folder-icon" />
          ) : (
            <RowIcon icon={FileIcon} size={16} className="drive-file-icon" />
          )}
          {name}
        </div>
      </td>
      <td className="col-size">{item.isFolder ? '—' : formatBytes(item.size)}</td>
      <td className="col-date">{formatDateTime(item.modifiedTime)}</td>
      <td className="col-actions">
        <div className="drive-row-actions">{rowActions}</div>
      </td>
    </tr>
  );
});

export interface DriveCardProps {
  item: DriveFile;
  selected: boolean;
  busy: boolean;
  sharing: boolean;
  actions: DriveItemActions;
}

export const DriveCard = memo(function DriveCard({ item, selected, busy, sharing, actions }: DriveCardProps) {
  const previewable = !item.isFolder && isDrivePreviewable(item);
  const media = <DriveThumbnail file={item} />;
  const date = formatDate(item.modifiedTime);
  const meta = `${item.isFolder ? 'Thư mục' : formatBytes(item.size)}${date ? ` • ${date}` : ''}`;
  return (
    <div
      className={selected ? 'drive-card selected' : 'drive-card'}
      data-window-row=""
      onContextMenu={(event) => actions.contextMenu(event, item)}
    >
      <input
        type="checkbox"
        className="drive-card-check"
        aria-label={`Chọn ${item.name}`}
        checked={selected}
        onChange={() => actions.toggle(item.id)}
      />
      {item.isFolder || previewable ? (
        <button
          type="button"
          className="drive-card-media"
          aria-label={item.isFolder ? `Mở thư mục ${item.name}` : `Xem trước ảnh ${item.name}`}
          onClick={() => (item.isFolder ? actions.open(item) : actions.preview(item))}
        >
          {media}
        </button>
      ) : (
        <div className="drive-card-media">{media}</div>
      )}
      <div className="drive-card-title" title={item.name}>
        {item.isFolder ? (
          <button type="button" className="drive-name-btn" onClick={() => actions.open(item)}>
            <Folder size={14} className="drive-folder-icon" aria-hidden="true" />
            <ItemName name={item.name} />
          </button>
        ) : (
          <ItemName name={item.name} />
        )}
      </div>
      <div className="drive-card-meta">{meta}</div>
      <div className="drive-card-actions">
        <QuickActions item={item} busy={busy} sharing={sharing} actions={actions} />
      </div>
    </div>
  );
});
