// The dialog that presents a new version: versions and date, the change list, the download's
// progress and the install button. `App` renders one with the page's `useUpdater()`; it shows
// while the updater says so and cannot be closed while the update downloads or installs.
import { ArrowRight, CheckCircle2, RefreshCw, Sparkles, X } from 'lucide-react';
import { useCallback, useEffect, useRef } from 'react';
import { useLightDismiss } from '../../components/useLightDismiss';
import { CLOSED_BY_ANY, useModalDialog } from '../../components/useModalDialog';
import { formatReleaseDate, splitReleaseNotes } from './releaseNotes';
import { isInstallRunning, type UpdaterStatus } from './updaterModel';
import type { UpdaterState } from './useUpdater';
import './update.css';

export interface UpdateModalProps {
  updater: UpdaterState;
}

function installLabel(status: UpdaterStatus, progressPct: number): string {
  switch (status) {
    case 'downloading':
      return `Đang tải (${progressPct}%)`;
    case 'installing':
      return 'Đang cài đặt...';
    case 'error':
      return 'Thử cập nhật lại';
    default:
      return 'Cập nhật & Khởi động lại';
  }
}

export function UpdateModal({ updater }: UpdateModalProps) {
  const { status, availableVersion, progressPct, error, closeModal } = updater;
  const dialogRef = useRef<HTMLDialogElement>(null);
  const busy = isInstallRunning(status);
  const busyRef = useRef(busy);
  busyRef.current = busy;

  const onClosed = useCallback(() => {
    if (!busyRef.current) closeModal();
  }, [closeModal]);
  useModalDialog(dialogRef, updater.modalOpen && availableVersion !== null, onClosed);
  const canClose = useCallback(() => !busyRef.current, []);
  useLightDismiss(dialogRef, { canClose });

  // Escape would close the dialog under a running install.
  useEffect(() => {
    const dialog = dialogRef.current;
    if (!dialog) return;
    const onCancel = (event: Event) => {
      if (busyRef.current) event.preventDefault();
    };
    dialog.addEventListener('cancel', onCancel);
    return () => dialog.removeEventListener('cancel', onCancel);
  }, []);

  const close = () => dialogRef.current?.close();
  const date = formatReleaseDate(updater.releaseDate);

  return (
    <dialog
      ref={dialogRef}
      className="update-dialog"
      aria-labelledby="update-dialog-title"
      {...(busy ? {} : CLOSED_BY_ANY)}
    >
      <div className="dialog-inner">
        <div className="dialog-header">
          <div className="update-dialog-head">
            <span className="update-dialog-icon" aria-hidden="true">
              <Sparkles size={20} />
            </span>
            <div className="update-dialog-heading">
              <h2 id="update-dialog-title">Có bản cập nhật Zephlane mới</h2>
              <div className="update-version-row">
                <span className="update-version-pill">v{updater.currentVersion}</span>
                <ArrowRight size={13} aria-hidden="true" />
                <span className="update-version-pill is-new">v{availableVersion ?? '—'}</span>
                {date !== null && <span className="update-version-date">• {date}</span>}
              </div>
            </div>
          </div>
          {!busy && (
            <button
              type="button"
              className="btn btn-sm btn-icon"
              aria-label="Đóng thông báo cập nhật"
              title="Đóng thông báo cập nhật"
              onClick={close}
            >
              <X size={15} aria-hidden="true" />
            </button>
          )}
        </div>

        <div className="update-changes">
          <div className="update-changes-title">Tính năng &amp; cải tiến mới</div>
          <ul className="update-change-list">
            {splitReleaseNotes(updater.releaseNotes).map((line, index) => (
              <li key={index}>
                <CheckCircle2 size={15} className="update-change-icon" aria-hidden="true" />
                <span>{line}</span>
              </li>
            ))}
          </ul>
        </div>

        {busy && (
          <div className="update-progress-box" aria-live="polite">
            <div className="update-progress-line">
              <span>
                {status === 'downloading' ? 'Đang tải gói cập nhật...' : 'Đang cài đặt và chuẩn bị khởi động lại...'}
              </span>
              <span className="filter-meta">{progressPct}%</span>
            </div>
            <div className="update-progress">
              <div className="update-progress-bar" style={{ width: `${progressPct}%` }} />
            </div>
          </div>
        )}

        {status === 'error' && error && (
          <div className="error-banner" role="alert">
            Không thể cập nhật tự động: {error}
          </div>
        )}

        <div className="update-dialog-actions">
          {!busy && (
            <button type="button" className="btn" onClick={close}>
              Để sau
            </button>
          )}
          <button type="button" className="btn btn-primary" disabled={busy} onClick={() => void updater.installUpdate()}>
            <RefreshCw size={15} className={busy ? 'spin' : undefined} aria-hidden="true" />
            {installLabel(status, progressPct)}
          </button>
        </div>
      </div>
    </dialog>
  );
}
