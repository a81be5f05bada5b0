// The application root. Until the full views exist it shows the product name, a few settings,
// the live transfer totals and the toasts, and tells the shell when the page is ready for events.
import { useEffect, useState } from 'react';
import { Toaster } from './components/Toaster';
import { api } from './lib/api';
import { markPageReady } from './lib/bridge';
import { useBackendEvent } from './lib/events';
import { formatSpeed } from './lib/format';
import type { AppSettings, TransferStats } from './lib/types';

export default function App() {
  const [settings, setSettings] = useState<AppSettings | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [stats, setStats] = useState<TransferStats | null>(null);

  useBackendEvent('transfer:stats', (envelope) => setStats(envelope.payload));

  useEffect(() => {
    let active = true;
    api.getSettings().then(
      (loaded) => {
        if (active) setSettings(loaded);
      },
      (reason: unknown) => {
        if (active) setError(String(reason));
      },
    );
    return () => {
      active = false;
    };
  }, []);

  // Last effect of the root: every listener above is in place before the shell sends events.
  // Sent from the first frame after mount, so "ready" also means "painted".
  useEffect(() => {
    const frame = requestAnimationFrame(() => void markPageReady());
    return () => cancelAnimationFrame(frame);
  }, []);

  return (
    <div className="app">
      <header className="app-header">
        <h1 className="app-title">Zephlane</h1>
        <p className="app-subtitle">Chuyển tệp nhanh giữa máy tính và Google Drive</p>
      </header>

      {error !== null && (
        <div className="error-banner" role="alert">
          {error}
        </div>
      )}

      {settings !== null && (
        <section className="app-card" aria-label="Cài đặt">
          <h2>Cài đặt</h2>
          <dl className="app-facts">
            <dt>Thư mục tải về</dt>
            <dd className="settings-download-dir">{settings.downloadDir}</dd>
            <dt>Luồng tải xuống song song</dt>
            <dd className="settings-download-streams">{settings.downloadStreams}</dd>
            <dt>Giới hạn tốc độ</dt>
            <dd className="settings-speed-limit">
              {settings.speedLimitMbps > 0 ? `${settings.speedLimitMbps} MB/s` : 'Không giới hạn'}
            </dd>
          </dl>
        </section>
      )}

      <section className="app-card" aria-label="Truyền tệp">
        <h2>Truyền tệp</h2>
        {stats === null ? (
          <p className="app-muted">Chưa có dữ liệu truyền tệp.</p>
        ) : (
          <dl className="app-facts transfer-stats">
            <dt>Tải lên</dt>
            <dd className="stats-upload">
              {formatSpeed(stats.totalUploadBps)} · {stats.activeUploads} đang chạy
            </dd>
            <dt>Tải xuống</dt>
            <dd className="stats-download">
              {formatSpeed(stats.totalDownloadBps)} · {stats.activeDownloads} đang chạy
            </dd>
            <dt>Đang chờ</dt>
            <dd className="stats-queued">{stats.queuedCount}</dd>
          </dl>
        )}
      </section>

      <Toaster />
    </div>
  );
}
