// The local pane's three modal dialogs: the image preview, the new-folder form and the zip form.
// Each is a native dialog element opened modally while its `open` property is true; Escape, a
// press outside it or its own buttons close it, and every close resets the return value and tells
// the pane through `onClose`. The pane owns the dialogs' values, so the zip level and the
// keep-copy choice outlive one opening.
import { Archive, ChevronLeft, ChevronRight, Upload, X } from 'lucide-react';
import { useCallback, useEffect, useRef, type FormEvent } from 'react';
import { useLightDismiss } from '../../components/useLightDismiss';
import { CLOSED_BY_ANY, useModalDialog } from '../../components/useModalDialog';
import type { CompressionLevel, LocalEntry } from '../../lib/types';

export interface NewFolderDialogProps {
  open: boolean;
  name: string;
  creating: boolean;
  onNameChange: (name: string) => void;
  onSubmit: (event: FormEvent<HTMLFormElement>) => void;
  onClose: () => void;
}

export function NewFolderDialog({ open, name, creating, onNameChange, onSubmit, onClose }: NewFolderDialogProps) {
  const dialogRef = useRef<HTMLDialogElement>(null);
  const inputRef = useRef<HTMLInputElement>(null);
  useModalDialog(dialogRef, open, onClose, () => inputRef.current?.focus());
  useLightDismiss(dialogRef);

  return (
    <dialog ref={dialogRef} className="local-dialog" aria-labelledby="new-local-folder-title" {...CLOSED_BY_ANY}>
      <form className="dialog-inner" onSubmit={onSubmit}>
        <div className="dialog-header">
          <h2 id="new-local-folder-title">Tạo thư mục mới trên máy tính</h2>
        </div>
        <label className="field" htmlFor="new-local-folder-input">
          <span>Tên thư mục</span>
          <input
            ref={inputRef}
            id="new-local-folder-input"
            className="text-input"
            type="text"
            placeholder="Ví dụ: Tai_ve_Drive"
            value={name}
            onChange={(event) => onNameChange(event.target.value)}
          />
        </label>
        <div className="local-dialog-actions">
          <button type="button" className="btn" onClick={() => dialogRef.current?.close()}>
            Hủy
          </button>
          <button type="submit" className="btn btn-primary" disabled={creating}>
            {creating ? 'Đang tạo...' : 'Tạo thư mục'}
          </button>
        </div>
      </form>
    </dialog>
  );
}

export interface ZipDialogProps {
  open: boolean;
  selectedCount: number;
  targetName: string;
  name: string;
  level: CompressionLevel;
  keepLocalCopy: boolean;
  zipping: boolean;
  onNameChange: (name: string) => void;
  onLevelChange: (level: CompressionLevel) => void;
  onKeepLocalCopyChange: (keep: boolean) => void;
  onSubmit: (event: FormEvent<HTMLFormElement>) => void;
  onClose: () => void;
}

const LEVELS: ReadonlyArray<{ value: CompressionLevel; label: string }> = [
  { value: 'balanced', label: 'Cân bằng tốc độ & dung lượng (Khuyên dùng)' },
  { value: 'store', label: 'Đóng gói nhanh — không nén (tối ưu cho video/ảnh/zip)' },
  { value: 'max', label: 'Nén tối đa (nhỏ nhất, chậm hơn)' },
];

export function ZipDialog(props: ZipDialogProps) {
  const { open, selectedCount, targetName, name, level, keepLocalCopy, zipping } = props;
  const dialogRef = useRef<HTMLDialogElement>(null);
  const inputRef = useRef<HTMLInputElement>(null);
  const zippingRef = useRef(zipping);
  zippingRef.current = zipping;
  useModalDialog(dialogRef, open, props.onClose, () => inputRef.current?.focus());
  const canClose = useCallback(() => !zippingRef.current, []);
  useLightDismiss(dialogRef, { canClose });

  // Escape would close the form under a running request.
  useEffect(() => {
    const dialog = dialogRef.current;
    if (!dialog) return;
    const onCancel = (event: Event) => {
      if (zippingRef.current) event.preventDefault();
    };
    dialog.addEventListener('cancel', onCancel);
    return () => dialog.removeEventListener('cancel', onCancel);
  }, []);

  return (
    <dialog ref={dialogRef} className="local-dialog" aria-labelledby="zip-dialog-title" {...CLOSED_BY_ANY}>
      <form className="dialog-inner" onSubmit={props.onSubmit}>
        <div className="dialog-header">
          <h2 id="zip-dialog-title">Nén ZIP &amp; Upload lên Google Drive</h2>
        </div>
        <p className="field-desc">
          Gom {selectedCount} mục đã chọn thành 1 tệp <strong>.zip</strong> và tải thẳng vào thư mục{' '}
          <strong>{targetName}</strong>.
        </p>
        <label className="field" htmlFor="zip-archive-name-input">
          <span>Tên file nén (.zip)</span>
          <input
            ref={inputRef}
            id="zip-archive-name-input"
            className="text-input"
            type="text"
            placeholder="Ví dụ: Tai_lieu_du_an.zip"
            value={name}
            disabled={zipping}
            onChange={(event) => props.onNameChange(event.target.value)}
          />
        </label>
        <label className="field" htmlFor="zip-level-select">
          <span>Mức độ nén</span>
          <select
            id="zip-level-select"
            className="text-input"
            value={level}
            disabled={zipping}
            onChange={(event) => props.onLevelChange(event.target.value as CompressionLevel)}
          >
            {LEVELS.map((option) => (
              <option key={option.value} value={option.value}>
                {option.label}
              </option>
            ))}
          </select>
        </label>
        <label className="delete-permanent-box">
          <input
            type="checkbox"
            checked={keepLocalCopy}
            disabled={zipping}
            onChange={(event) => props.onKeepLocalCopyChange(event.target.checked)}
          />
          <span>
            Giữ lại bản sao <code>.zip</code> trong thư mục máy tính hiện tại (nếu bỏ chọn, app sẽ tự dọn file tạm sau
            khi upload xong)
          </span>
        </label>
        <div className="local-dialog-actions">
          <button type="button" className="btn" disabled={zipping} onClick={() => dialogRef.current?.close()}>
            Hủy
          </button>
          <button type="submit" className="btn btn-primary" disabled={zipping || name.trim() === ''}>
            <Archive size={15} aria-hidden="true" />
            {zipping ? 'Đang nén ZIP...' : 'Nén & Upload ngay'}
          </button>
        </div>
      </form>
    </dialog>
  );
}

export interface PreviewDialogProps {
  entry: LocalEntry | null;
  /** The entry's line under its name: the size, and its place among the previewable entries. */
  detail: string;
  data: string | null;
  loading: boolean;
  error: string | null;
  busy: boolean;
  hasPrevious: boolean;
  hasNext: boolean;
  onPrevious: () => void;
  onNext: () => void;
  onUpload: (entry: LocalEntry) => void;
  onClose: () => void;
}

export function PreviewDialog(props: PreviewDialogProps) {
  const { entry, data, loading, error } = props;
  const dialogRef = useRef<HTMLDialogElement>(null);
  useModalDialog(dialogRef, entry !== null, props.onClose);
  useLightDismiss(dialogRef);

  return (
    <dialog ref={dialogRef} className="lightbox-dialog" aria-labelledby="local-preview-title" {...CLOSED_BY_ANY}>
      {entry && (
        <div className="dialog-inner">
          <div className="dialog-header">
            <div className="lightbox-heading">
              <h2 id="local-preview-title" className="truncate" title={entry.name}>
                {entry.name}
              </h2>
              <span className="filter-meta">{props.detail}</span>
            </div>
            <div className="lightbox-controls">
              <button
                type="button"
                className="btn btn-primary btn-sm"
                disabled={props.busy}
                onClick={() => props.onUpload(entry)}
              >
                <Upload size={14} aria-hidden="true" />
                Upload → Drive
              </button>
              <button
                type="button"
                className="btn btn-icon"
                aria-label="Đóng xem trước"
                onClick={() => dialogRef.current?.close()}
              >
                <X size={16} aria-hidden="true" />
              </button>
            </div>
          </div>
          <div className="lightbox-stage">
            {loading ? (
              <p className="lightbox-status">Đang đọc ảnh từ máy...</p>
            ) : error !== null ? (
              <div className="error-banner">{error}</div>
            ) : data !== null ? (
              <img className="lightbox-img" src={data} alt={entry.name} />
            ) : null}
            {props.hasPrevious && (
              <button type="button" className="lightbox-nav is-prev" aria-label="Ảnh trước" onClick={props.onPrevious}>
                <ChevronLeft size={22} aria-hidden="true" />
              </button>
            )}
            {props.hasNext && (
              <button type="button" className="lightbox-nav is-next" aria-label="Ảnh tiếp theo" onClick={props.onNext}>
                <ChevronRight size={22} aria-hidden="true" />
              </button>
            )}
          </div>
        </div>
      )}
    </dialog>
  );
}
