// The image preview of the Drive browser: a modal dialog showing one previewable item at a time,
// with previous/next among the visible previewable items, download and delete. The browser owns
// the item and the loaded data; this component only shows them and reports the user's choices.
import { ChevronLeft, ChevronRight, Download, Trash2, X } from 'lucide-react';
import { useCallback, useRef } from 'react';
import { useLightDismiss } from '../../components/useLightDismiss';
import { CLOSED_BY_ANY, useModalDialog } from '../../components/useModalDialog';
import { formatBytes } from '../../lib/format';
import type { DriveFile } from '../../lib/types';
import { formatDateTime } from './DriveItems';

export interface DrivePreviewDialogProps {
  item: DriveFile | null;
  data: string | null;
  error: string | null;
  loading: boolean;
  /** Position among the visible previewable items (0-based), or -1 when it is not among them. */
  index: number;
  total: number;
  busy: boolean;
  onPrevious: () => void;
  onNext: () => void;
  onClose: () => void;
  onDelete: (item: DriveFile) => void;
  onDownload: (item: DriveFile) => void;
}

export function DrivePreviewDialog(props: DrivePreviewDialogProps) {
  const { item, data, error, loading, index, total, busy } = props;
  const dialogRef = useRef<HTMLDialogElement>(null);
  useModalDialog(dialogRef, item !== null, props.onClose);

  const dismiss = useCallback(() => dialogRef.current?.close(), []);
  useLightDismiss(dialogRef, { onClose: dismiss });

  const hasPrevious = index > 0;
  const hasNext = index >= 0 && index < total - 1;
  let subtitle = '';
  if (item) {
    subtitle = formatBytes(item.size);
    if (item.modifiedTime && formatDateTime(item.modifiedTime) !== '—') subtitle += ` • ${formatDateTime(item.modifiedTime)}`;
    if (total > 1 && index >= 0) subtitle += ` • Ảnh ${index + 1} / ${total}`;
  }

  return (
    <dialog
      ref={dialogRef}
      className="lightbox-dialog"
      aria-label={item?.name ?? 'Xem trước ảnh'}
      {...CLOSED_BY_ANY}
    >
      {item && (
        <div className="lightbox-inner">
          <div className="dialog-header lightbox-header">
            <div className="lightbox-heading">
              <div className="lightbox-title truncate" title={item.name}>
                {item.name}
              </div>
              <div className="lightbox-sub filter-meta">{subtitle}</div>
            </div>
            <div className="lightbox-actions">
              <button type="button" className="btn btn-sm btn-danger" disabled={busy} onClick={() => props.onDelete(item)}>
                <Trash2 size={13} aria-hidden="true" />
                Xóa
              </button>
              <button
                type="button"
                className="btn btn-sm btn-primary"
                disabled={busy}
                onClick={() => props.onDownload(item)}
              >
                <Download size={13} aria-hidden="true" />
                Tải tăng tốc
              </button>
              <button type="button" className="btn btn-sm" aria-label="Đóng xem trước" onClick={dismiss}>
                <X size={13} aria-hidden="true" />
                Đóng
              </button>
            </div>
          </div>
          <div className="lightbox-stage">
            {loading && <p className="lightbox-status">Đang tải ảnh xem trước...</p>}
            {!loading && error !== null && (
              <p className="lightbox-status error-banner">Không tải được ảnh xem trước: {error}</p>
            )}
            {!loading && error === null && data !== null && <img className="lightbox-img" src={data} alt={item.name} />}
            {hasPrevious && (
              <button type="button" className="lightbox-nav is-prev" aria-label="Ảnh trước" onClick={props.onPrevious}>
                <ChevronLeft size={20} aria-hidden="true" />
              </button>
            )}
            {hasNext && (
              <button type="button" className="lightbox-nav is-next" aria-label="Ảnh tiếp theo" onClick={props.onNext}>
                <ChevronRight size={20} aria-hidden="true" />
              </button>
            )}
          </div>
        </div>
      )}
    </dialog>
  );
}
