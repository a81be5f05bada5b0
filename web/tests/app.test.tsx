import { cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import App from '../src/App';
import type { AppSettings, TransferStats } from '../src/lib/types';
import { installNativeShell, type NativeShell } from './nativeShell';

let shell: NativeShell | null = null;

afterEach(() => {
  cleanup();
  shell?.uninstall();
  shell = null;
});

const settings: AppSettings = {
  downloadStreams: 8,
  uploadChunkMb: 32,
  maxConcurrentUploads: 8,
  maxConcurrentDownloads: 6,
  enableHttp3: false,
  adaptiveChunking: true,
  skipDuplicatesMd5: true,
  verifyDownloadMd5: true,
  speedLimitMbps: 0,
  downloadDir: '/home/an/Tải về',
  minimizeToTray: true,
  notifyOnComplete: true,
  keepAwake: true,
};

const stats: TransferStats = {
  totalUploadBps: 1_179_648,
  totalDownloadBps: 512,
  activeUploads: 2,
  activeDownloads: 1,
  queuedCount: 4,
  http3Enabled: false,
  timestampMs: 1_700_000_000_000,
};

describe('App', () => {
  it('loads the settings and is listening before it tells the shell it is ready', async () => {
    shell = installNativeShell(({ cmd }) => {
      if (cmd === 'get_settings') return { ok: settings };
      if (cmd === 'shell:page_ready') {
        // The shell hands over the events it held back as soon as the page is ready.
        window.__ZEPHLANE_DISPATCH__!({ event: 'transfer:stats', payload: stats });
        return { ok: null };
      }
      return { error: `Command ${cmd} not found` };
    });
    const { container } = render(<App />);

    expect(await screen.findByText('/home/an/Tải về')).toBeTruthy();
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Zephlane');
    expect(container.querySelector('.settings-speed-limit')?.textContent).toBe('Không giới hạn');
    // The page says it is ready from its first frame after mount, so the held-back event may
    // arrive after the settings have rendered.
    expect((await screen.findByText('1.13 MB/s · 2 đang chạy')).className).toBe('stats-upload');
    expect(container.querySelector('.stats-download')?.textContent).toBe('1 KB/s · 1 đang chạy');
    expect(container.querySelector('.stats-queued')?.textContent).toBe('4');
    expect(container.querySelector('.error-banner')).toBeNull();
    expect(shell.commands.filter((c) => c.cmd === 'shell:page_ready')).toHaveLength(1);
  });

  it('shows a failed load as the back end worded it', async () => {
    const text = 'Lỗi cơ sở dữ liệu: database is locked';
    shell = installNativeShell(({ cmd }) => (cmd === 'get_settings' ? { error: text } : { ok: null }));
    const { container } = render(<App />);
    expect((await screen.findByRole('alert')).textContent).toBe(text);
    expect(container.querySelector('.error-banner')?.textContent).toBe(text);
  });
});
