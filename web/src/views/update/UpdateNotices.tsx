// The two small signs of a new version in the root's frame: `UpdatePill`, first of the title-bar
// actions, and `UpdateBanner`, under the global error banner while the dialog is closed and not
// put off. Both read the page's `useUpdater()` and open its dialog.
import { RefreshCw, Sparkles } from 'lucide-react';
import { splitReleaseNotes } from './releaseNotes';
import { hasUpdateNotice, isInstallRunning } from './updaterModel';
import type { UpdaterState } from './useUpdater';
import './update.css';

export interface UpdateNoticeProps {
  updater: UpdaterState;
}

export function UpdatePill({ updater }: UpdateNoticeProps) {
  const { status, availableVersion, progressPct } = updater;
  if (!hasUpdateNotice(status) || availableVersion === null) return null;
  const text =
    status === 'downloading'
      ? `Đang tải ${progressPct}%`
      : status === 'installing'
        ? 'Đang cài đặt...'
        : `Bản mới v${availableVersion}`;
  return (
    <button
      type="button"
      className="topbar-update-pill"
      title="Xem tính năng mới & cập nhật Zephlane"
      onClick={updater.openModal}
    >
      <span className="update-dot" aria-hidden="true" />
      <Sparkles size={13} aria-hidden="true" />
      {text}
    </button>
  );
}

export function UpdateBanner({ updater }: UpdateNoticeProps) {
  const { status, progressPct } = updater;
  if (!hasUpdateNotice(status) || updater.modalOpen || updater.dismissed) return null;
  const busy = isInstallRunning(status);
  const description =
    status === 'downloading'
      ? `Đang tải bản cập nhật... ${progressPct}%`
      : status === 'installing'
        ? 'Đang cài đặt bản cập nhật và khởi động lại...'
        : splitReleaseNotes(updater.releaseNotes).slice(0, 2).join(' • ');
  return (
    <section className="update-banner" aria-live="polite">
      <div className="update-banner-text">
        <strong>Có phiên bản Zephlane mới: v{updater.availableVersion ?? ''}</strong>
        <p className="field-desc">{description}</p>
        {busy && (
          <div className="update-progress">
            <div className="update-progress-bar" style={{ width: `${progressPct}%` }} />
          </div>
        )}
      </div>
      {status === 'available' && (
        <div className="update-banner-actions">
          <button type="button" className="btn btn-sm" onClick={updater.openModal}>
            Xem chi tiết
          </button>
          <button type="button" className="btn btn-sm" onClick={updater.dismissBanner}>
            Để sau
          </button>
          <button type="button" className="btn btn-sm btn-primary" onClick={() => void updater.installUpdate()}>
            <RefreshCw size={13} aria-hidden="true" />
            Cập nhật &amp; Khởi động lại
          </button>
        </div>
      )}
    </section>
  );
}
