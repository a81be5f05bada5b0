// The confirmation asked before "Hủy tất cả": a native modal dialog that closes on Escape and on a
// press outside it, and resets its return value on every close. The view opens it through the handle; confirming closes
// it and hands the bulk action back to the view.
import { forwardRef, useEffect, useImperativeHandle, useRef } from 'react';
import { useLightDismiss } from '../../components/useLightDismiss';
import { CLOSED_BY_ANY } from '../../components/useModalDialog';

export interface CancelAllDialogHandle {
  open: () => void;
}

export interface CancelAllDialogProps {
  cancellableCount: number;
  /** A bulk action is running. */
  busy: boolean;
  onConfirm: () => void;
}

export const CancelAllDialog = forwardRef<CancelAllDialogHandle, CancelAllDialogProps>(function CancelAllDialog(
  { cancellableCount, busy, onConfirm },
  ref,
) {
  const dialogRef = useRef<HTMLDialogElement>(null);
  const keepRef = useRef<HTMLButtonElement>(null);

  useLightDismiss(dialogRef);

  useImperativeHandle(ref, () => ({
    open() {
      const dialog = dialogRef.current;
      if (!dialog || dialog.open) return;
      dialog.showModal();
      // The safe choice has the focus, so Enter keeps the tasks.
      keepRef.current?.focus();
    },
  }));

  useEffect(() => {
    const dialog = dialogRef.current;
    if (!dialog) return;
    const reset = () => {
      dialog.returnValue = '';
    };
    dialog.addEventListener('close', reset);
    return () => dialog.removeEventListener('close', reset);
  }, []);

  const close = () => dialogRef.current?.close();

  return (
    <dialog
      ref={dialogRef}
      className="cancel-all-dialog"
      aria-labelledby="cancel-all-dialog-title"
      {...CLOSED_BY_ANY}
    >
      <div className="dialog-inner">
        <div className="dialog-header">
          <h1 id="cancel-all-dialog-title">Hủy tất cả tác vụ đang truyền tải?</h1>
        </div>
        <p className="field-desc">
          Thao tác này sẽ hủy toàn bộ <strong>{cancellableCount}</strong> tác vụ đang chạy, đang chờ, tạm dừng hoặc
          lỗi (và xóa các file tải dở <code>.zephlane.part</code>). Các tệp đã hoàn tất sẽ được giữ nguyên.
        </p>
        <div className="dialog-actions">
          <button ref={keepRef} type="button" className="btn" onClick={close}>
            Không, giữ lại
          </button>
          <button
            type="button"
            className="btn btn-danger"
            disabled={busy}
            onClick={() => {
              close();
              onConfirm();
            }}
          >
            Hủy tất cả
          </button>
        </div>
      </div>
    </dialog>
  );
});
