// The application shell as a whole: the real App, api, bridge, toasts and dialog, driven through
// the fake native shell. Only the other views' modules that are not built on this branch are
// replaced: the theme hook, the brand store and the zip jobs hook by plain values, and the
// sidebar and transfers view by recorders of the properties App hands them.
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { StrictMode } from 'react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import App from '../src/App';
import { toast, type Toast } from '../src/lib/toast';
import type { AppSettings, AuthStatus, TransferStats, TransferTask } from '../src/lib/types';
import type { SidebarProps } from '../src/views/sidebar/Sidebar';
import type { TransfersViewProps } from '../src/views/transfers/TransfersView';
import { installDialogPlatform } from './dialogPlatform';
import { installNativeShell, type NativeShell, type PostedCommand } from './nativeShell';
import { transferTask } from './transferTask';

const seen = vi.hoisted(() => ({
  transfers: null as TransfersViewProps | null,
  sidebar: null as SidebarProps | null,
}));

vi.mock('../src/theme/useTheme', () => ({
  useTheme: () => ({
    preference: 'system',
    systemTheme: 'light',
    resolved: 'light',
    palette: 'default',
    customBg: '#eef4fb',
    accentPreset: 'auto',
    customAccent: '#0369a1',
    setPreference: () => undefined,
    setPalette: () => undefined,
    setCustomBg: () => undefined,
    setAccentPreset: () => undefined,
    setCustomAccent: () => undefined,
    toggleQuick: () => undefined,
  }),
}));

vi.mock('../src/views/sidebar/brand', () => {
  const tab = (title: string) => ({ nav: title, title, subtitle: '' });
  const DEFAULT_BRAND_CONFIG = {
    title: 'Dadure Devod Ivad',
    subtitle: 'Lạ là lên',
    tabs: {
      transfers: tab('Tiến trình upload file'),
      drive: tab('Upload File lên Google Drive'),
      shared: tab('Quản lý Drive của bạn'),
      settings: tab('Cài đặt hệ thống'),
    },
  };
  return {
    DEFAULT_BRAND_CONFIG,
    loadBrandConfig: () => DEFAULT_BRAND_CONFIG,
    saveBrandConfig: () => undefined,
    isDefaultBrandConfig: () => true,
  };
});

vi.mock('../src/views/zip/useZipJobs', () => ({
  useZipJobs: () => ({ jobs: [], compressingCount: 0, dismiss: () => undefined }),
}));

vi.mock('../src/views/sidebar/Sidebar', () => ({
  Sidebar: (props: SidebarProps) => {
    seen.sidebar = props;
    return null;
  },
}));

vi.mock('../src/views/transfers/TransfersView', () => ({
  TransfersView: (props: TransfersViewProps) => {
    seen.transfers = props;
    return <div className="transfer-queue-scroll" />;
  },
}));

const SETTINGS: AppSettings = {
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

function authStatus(fields: Partial<AuthStatus> = {}): AuthStatus {
  return {
    configured: true,
    authenticated: false,
    hasBuiltinOauth: true,
    usingCustomOauth: false,
    clientIdPreview: null,
    userEmail: null,
    userName: null,
    userPhoto: null,
    storageUsed: null,
    storageLimit: null,
    accounts: [],
    ...fields,
  };
}

function stats(fields: Partial<TransferStats> = {}): TransferStats {
  return {
    totalUploadBps: 0,
    totalDownloadBps: 0,
    activeUploads: 0,
    activeDownloads: 0,
    queuedCount: 0,
    http3Enabled: false,
    timestampMs: 1_700_000_000_000,
    ...fields,
  };
}

interface Backend {
  auth?: AuthStatus;
  settings?: AppSettings;
  tasks?: TransferTask[];
  reply?: (command: PostedCommand) => unknown;
}

let shell: NativeShell | null = null;

function startShell(backend: Backend = {}): NativeShell {
  shell = installNativeShell((command) => {
    const special = backend.reply?.(command);
    if (special !== undefined) return special;
    switch (command.cmd) {
      case 'get_auth_status':
      case 'start_oauth_login':
        return { ok: backend.auth ?? authStatus() };
      case 'get_settings':
        return { ok: backend.settings ?? SETTINGS };
      case 'list_transfers':
        return { ok: backend.tasks ?? [] };
      case 'shell:app_version':
        return { ok: '0.2.1' };
      default:
        return { ok: null };
    }
  });
  return shell;
}

const settle = () => act(() => new Promise<void>((resolve) => setTimeout(resolve, 0)));
const nextFrame = () => act(() => new Promise<void>((resolve) => requestAnimationFrame(() => resolve())));

async function dispatch(event: string, payload: unknown): Promise<void> {
  act(() => window.__ZEPHLANE_DISPATCH__!({ event, payload }));
  await settle();
}

async function renderApp(): Promise<ReturnType<typeof render>> {
  const view = render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
  await settle();
  return view;
}

function toastMessages(): string[] {
  let list: readonly Toast[] = [];
  toast.subscribe((toasts) => (list = toasts))();
  return list.map((item) => item.message);
}

const posted = (cmd: string) => shell!.commands.filter((command) => command.cmd === cmd);
const visibleTab = (container: HTMLElement) =>
  container.querySelector('.tab-host:not([hidden])')?.getAttribute('data-tab');

beforeAll(installDialogPlatform);

beforeEach(() => {
  localStorage.clear();
  seen.transfers = null;
  seen.sidebar = null;
});

afterEach(() => {
  cleanup();
  for (const id of collectToastIds()) toast.dismiss(id);
  shell?.uninstall();
  shell = null;
  vi.unstubAllGlobals();
});

function collectToastIds(): string[] {
  let list: readonly Toast[] = [];
  toast.subscribe((toasts) => (list = toasts))();
  return list.map((item) => item.id);
}

describe('App start', () => {
  it.each([
    ['drive', 'drive'],
    ['settings', 'settings'],
    ['Drive', 'transfers'],
    ['trash', 'transfers'],
    [null, 'transfers'],
  ])('a stored tab %s opens %s and is written back', async (stored, opened) => {
    if (stored !== null) localStorage.setItem('zephlane-active-tab', stored);
    startShell();
    const { container } = await renderApp();
    expect(visibleTab(container)).toBe(opened);
    expect(seen.sidebar?.activeTab).toBe(opened);
    expect(localStorage.getItem('zephlane-active-tab')).toBe(opened);
  });
});

describe('App events under strict mode', () => {
  it('"transfer:update" replaces a known task in place and puts an unknown one on top, once', async () => {
    const first = transferTask({ id: 'a', fileName: 'a.mp4' });
    const second = transferTask({ id: 'b', fileName: 'b.mp4' });
    startShell({ tasks: [first, second] });
    await renderApp();
    expect(seen.transfers?.tasks.map((t) => t.id)).toEqual(['a', 'b']);

    await dispatch('transfer:update', { ...second, status: 'completed' });
    expect(seen.transfers?.tasks.map((t) => `${t.id}:${t.status}`)).toEqual(['a:running', 'b:completed']);

    await dispatch('transfer:update', transferTask({ id: 'c' }));
    expect(seen.transfers?.tasks.map((t) => t.id)).toEqual(['c', 'a', 'b']);

    // One handler per event: one toast, not two.
    await dispatch('transfer:queue_finished', stats());
    expect(toastMessages()).toEqual(['Tất cả tác vụ truyền tải đã hoàn tất!']);
  });

  const busy = stats({ totalUploadBps: 2048, activeUploads: 1 });
  const idle = stats();
  const idleH3 = stats({ http3Enabled: true });

  it.each([
    ['two idle payloads: only the first is shown', [idle, idle], [0]],
    ['activity then idle twice: one zero sample', [busy, idle, idle], [2048, 0]],
    ['idle with a protocol change is shown', [idle, idle, idleH3, idleH3], [0, 0]],
    ['activity is always shown', [busy, busy, busy], [2048, 2048, 2048]],
  ])('"transfer:stats": %s', async (_case, payloads, uploads) => {
    startShell();
    await renderApp();
    for (const payload of payloads) await dispatch('transfer:stats', payload);
    expect(seen.transfers?.history.map((sample) => sample.uploadBps)).toEqual(uploads);
    expect(seen.transfers?.stats).toEqual(payloads[payloads.length - 1]);
    expect(seen.sidebar?.stats).toEqual(payloads[payloads.length - 1]);
  });

  it('"transfer:stats" keeps the newest 60 samples, oldest first', async () => {
    startShell();
    await renderApp();
    for (let n = 1; n <= 61; n += 1) {
      await dispatch('transfer:stats', stats({ totalUploadBps: n, totalDownloadBps: 1000 + n, activeUploads: 1 }));
    }
    const history = seen.transfers!.history;
    expect(history).toHaveLength(60);
    expect(history[0]).toEqual({ uploadBps: 2, downloadBps: 1002 });
    expect(history[59]).toEqual({ uploadBps: 61, downloadBps: 1061 });
  });
});

describe('App when the queue finishes', () => {
  function fakeNotifications(permission: NotificationPermission, answer: NotificationPermission) {
    const shown: string[] = [];
    class FakeNotification {
      static permission = permission;
      // This web view answers "denied" even when the permission is already granted.
      static requestPermission = vi.fn(() => Promise.resolve(answer));
      constructor(title: string, options?: NotificationOptions) {
        shown.push(`${title}|${options?.body}`);
      }
    }
    vi.stubGlobal('Notification', FakeNotification);
    return { shown, requestPermission: FakeNotification.requestPermission };
  }

  const NOTICE = 'Zephlane — Hoàn tất truyền tải|Tất cả tệp trong hàng đợi Upload / Download đã hoàn tất.';

  it.each([
    ['granted (a request would answer denied)', true, 'granted', 'denied', [NOTICE], false],
    ['undecided, then granted', true, 'default', 'granted', [NOTICE], true],
    ['undecided, then refused', true, 'default', 'denied', [], true],
    ['denied', true, 'denied', 'denied', [], false],
    ['granted but turned off in the settings', false, 'granted', 'granted', [], false],
  ] as const)('permission %s', async (_case, notifyOnComplete, permission, answer, expected, asked) => {
    const notifications = fakeNotifications(permission, answer);
    startShell({ settings: { ...SETTINGS, notifyOnComplete } });
    await renderApp();
    await dispatch('transfer:queue_finished', stats());
    expect(toastMessages()).toEqual(['Tất cả tác vụ truyền tải đã hoàn tất!']);
    expect(notifications.shown).toEqual(expected);
    expect(notifications.requestPermission.mock.calls.length > 0).toBe(asked);
  });
});

describe('App file drops', () => {
  const drag = (type: string, paths: string[] = []) =>
    dispatch('shell:drag-drop', { type, paths, position: { x: 400, y: 300 } });
  const PATHS = ['/home/an/Ảnh/bãi biển.jpg', '/home/an/Tài liệu'];

  it('shows the overlay while files are dragged over the window', async () => {
    startShell();
    const { container } = await renderApp();
    await drag('enter', PATHS);
    expect(container.querySelector('.global-drop-overlay')?.textContent).toContain(
      'Thả tệp hoặc thư mục để tải lên: My Drive',
    );
    expect(seen.transfers?.isDragging).toBe(true);
    await drag('leave', PATHS);
    expect(container.querySelector('.global-drop-overlay')).toBeNull();
  });

  it.each([
    ['signed out with a client: the browser sign-in starts', authStatus(), ['start_oauth_login'], false],
    [
      'signed out without a client: the OAuth dialog opens',
      authStatus({ configured: false, hasBuiltinOauth: false }),
      [],
      true,
    ],
  ])('%s, nothing is enqueued', async (_case, auth, signInCommands, dialogOpen) => {
    startShell({ auth });
    const { container } = await renderApp();
    await drag('drop', PATHS);
    expect(posted('enqueue_uploads')).toEqual([]);
    expect(posted('start_oauth_login').map((c) => c.cmd)).toEqual(signInCommands);
    expect(container.querySelector<HTMLDialogElement>('dialog.oauth-dialog')!.open).toBe(dialogOpen);
  });

  it('signed in: uploads to My Drive from any tab but Drive, says so and opens the transfers tab', async () => {
    localStorage.setItem('zephlane-active-tab', 'settings');
    startShell({ auth: authStatus({ authenticated: true, userEmail: 'an@example.com' }) });
    const { container } = await renderApp();
    await drag('enter', PATHS);
    await drag('drop', PATHS);
    expect(posted('enqueue_uploads').map((c) => c.args)).toEqual([{ paths: PATHS, driveParentId: 'root' }]);
    expect(toastMessages()).toEqual(['Đã thêm 2 mục vào hàng đợi tải lên "My Drive"']);
    expect(visibleTab(container)).toBe('transfers');
    expect(container.querySelector('.global-drop-overlay')).toBeNull();
  });

  it('a failed enqueue shows the back end text in the global banner until closed', async () => {
    const text = 'Lỗi xác thực Google OAuth: Phiên đăng nhập đã hết hạn.';
    startShell({
      auth: authStatus({ authenticated: true }),
      reply: ({ cmd }) => (cmd === 'enqueue_uploads' ? { error: text } : undefined),
    });
    await renderApp();
    await drag('drop', PATHS);
    const banner = screen.getByRole('alert');
    expect(banner.textContent).toBe(`${text}Đóng`);
    fireEvent.click(screen.getByRole('button', { name: 'Đóng' }));
    expect(screen.queryByRole('alert')).toBeNull();
  });
});

describe('App tabs', () => {
  it('keeps each tab scroll position across a switch; selecting the open tab changes nothing', async () => {
    startShell();
    const { container } = await renderApp();
    await nextFrame();
    const queue = container.querySelector<HTMLElement>('.transfer-queue-scroll')!;
    const scrollArea = container.querySelector<HTMLElement>('.scroll-area')!;
    queue.scrollTop = 120;

    act(() => seen.sidebar!.onSelectTab('transfers'));
    await nextFrame();
    expect(queue.scrollTop).toBe(120);

    act(() => seen.sidebar!.onSelectTab('settings'));
    await nextFrame();
    expect(scrollArea.scrollTop).toBe(0);
    scrollArea.scrollTop = 300;

    act(() => seen.sidebar!.onSelectTab('transfers'));
    await nextFrame();
    expect(queue.scrollTop).toBe(120);

    act(() => seen.sidebar!.onSelectTab('settings'));
    await nextFrame();
    expect(scrollArea.scrollTop).toBe(300);
  });

  it.each([
    ['Control', { ctrlKey: true, altKey: true, key: 's' }, true],
    ['Command, upper case', { metaKey: true, altKey: true, key: 'S' }, true],
    ['without Option', { ctrlKey: true, key: 's' }, false],
  ])('the sidebar shortcut with %s', async (_case, keys, toggles) => {
    startShell();
    const { container } = await renderApp();
    const event = new KeyboardEvent('keydown', { ...keys, bubbles: true, cancelable: true });
    act(() => void window.dispatchEvent(event));
    expect(container.querySelector('.app-shell')!.classList.contains('is-sidebar-collapsed')).toBe(toggles);
    expect(event.defaultPrevented).toBe(toggles);
    expect(localStorage.getItem('zephlane-sidebar-collapsed')).toBe(toggles ? '1' : '0');
  });
});
