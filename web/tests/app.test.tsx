// The application shell as a whole: the real App with every view it renders (sidebar, transfers
// view, settings, dialogs, toasts), driven through the fake native shell and read from the DOM.
// Only the desktop shell (nativeShell.ts) and what jsdom lacks (dialogPlatform.ts) stand in.
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { StrictMode } from 'react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import App from '../src/App';
import { SESSION_ENDED_TEXT } from '../src/lib/api';
import { toast, type Toast } from '../src/lib/toast';
import type { AppSettings, AuthStatus, TransferTask } from '../src/lib/types';
import { chartGeometry, type BandwidthSample } from '../src/views/transfers/chart';
import { installDialogPlatform } from './dialogPlatform';
import { driveFile } from './driveFile';
import { installNativeShell, type NativeShell, type PostedCommand } from './nativeShell';
import { appSettings, authStatus, transferStats } from './records';
import { transferTask } from './transferTask';
import { resetListingState } from '../src/views/drive/listingCache';

const SETTINGS = appSettings();



interface Backend {
  auth?: AuthStatus;
  settings?: AppSettings;
  /** The answer to "list_transfers"; a promise holds the reply back until it settles. */
  tasks?: TransferTask[] | Promise<TransferTask[]>;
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
        return Promise.resolve(backend.tasks ?? []).then((tasks) => ({ ok: tasks }));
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

// ----- what the screen shows -----

const texts = (root: ParentNode, selector: string) =>
  Array.from(root.querySelectorAll(selector), (element) => element.textContent ?? '');

/** The toasts on screen. */
const toastMessages = () => texts(document, '.toast-viewport .toast-message');

/** The transfer rows on screen, top to bottom, as "file name:status chip". */
const transferRows = (container: HTMLElement) =>
  Array.from(
    container.querySelectorAll('.tab-host[data-tab="transfers"] .transfer-row'),
    (row) => `${row.querySelector('.filename')!.textContent}:${row.querySelector('.status-chip')!.textContent}`,
  );

/** The sidebar's bandwidth box: protocol pill, then the upload and download rows. */
const bandwidthBox = (container: HTMLElement) => {
  const box = container.querySelector('.sidebar-bandwidth')!;
  return [box.querySelector('.sidebar-protocol-pill')!.textContent, ...texts(box, '.sidebar-bandwidth-row')];
};

const chart = (container: HTMLElement) => container.querySelector('.tab-host[data-tab="transfers"] .chart-card')!;

const visibleTab = (container: HTMLElement) =>
  container.querySelector('.tab-host:not([hidden])')?.getAttribute('data-tab');

const navButton = (name: string) =>
  within(screen.getByRole('navigation', { name: 'Điều hướng chính' })).getByRole('button', { name });

const posted = (cmd: string) => shell!.commands.filter((command) => command.cmd === cmd);

/** The list shows the shell's order (newest first) rather than the default progress order. */
function sortNewestFirst(): void {
  fireEvent.change(screen.getByRole('combobox', { name: 'Sắp xếp tác vụ' }), { target: { value: 'newest' } });
}

beforeAll(installDialogPlatform);

beforeEach(() => {
  localStorage.clear();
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
    ['drive', 'drive', 'Upload File', 'Upload File lên Google Drive'],
    ['settings', 'settings', 'Cài đặt hệ thống', 'Cài đặt hệ thống'],
    ['Drive', 'transfers', 'Trang chủ', 'Tiến trình upload file'],
    ['trash', 'transfers', 'Trang chủ', 'Tiến trình upload file'],
    [null, 'transfers', 'Trang chủ', 'Tiến trình upload file'],
  ])('a stored tab %s opens %s and is written back', async (stored, opened, nav, title) => {
    if (stored !== null) localStorage.setItem('zephlane-active-tab', stored);
    startShell();
    const { container } = await renderApp();
    expect(visibleTab(container)).toBe(opened);
    expect(navButton(nav).getAttribute('aria-current')).toBe('page');
    expect(container.querySelector('.topbar h1')!.textContent).toBe(title);
    expect(localStorage.getItem('zephlane-active-tab')).toBe(opened);
  });

  it('creates every tab view with the page and lists the four spaces once, before any Drive tab is shown', async () => {
    resetListingState();
    startShell({
      auth: authStatus({ authenticated: true, userEmail: 'an@example.com' }),
      reply: ({ cmd }) => (cmd === 'list_drive_files' ? { ok: [] } : undefined),
    });
    const { container } = await renderApp();
    const host = (tab: string) => container.querySelector(`.tab-host[data-tab="${tab}"]`)!;
    expect(visibleTab(container)).toBe('transfers');
    expect(host('drive').querySelector('section[aria-label="Trình duyệt Google Drive"]')).not.toBeNull();
    expect(host('shared').querySelector('section[aria-label="Quản lý Google Drive"]')).not.toBeNull();
    expect(host('settings').querySelector('[role="tablist"][aria-label="Nhóm cấu hình"]')).not.toBeNull();

    // The open folder of both views is My Drive; the prefetch adds each other space once.
    const listed = () => posted('list_drive_files').map(({ args }) => String(args.folderId));
    await vi.waitFor(() =>
      expect(listed().filter((id) => id !== 'root').sort()).toEqual(['shared-drives', 'shared-with-me', 'trash']),
    );
    expect(listed()).toContain('root');
    resetListingState();
  });

  it('shows the loaded sign-in status in the account card', async () => {
    startShell({
      auth: authStatus({ authenticated: true, userEmail: 'an@example.com', userName: 'Nguyễn An' }),
    });
    const { container } = await renderApp();
    expect(texts(container, '.sidebar-account .sidebar-account-trigger .truncate')).toEqual([
      'Nguyễn An',
      'an@example.com',
    ]);
  });
});

describe('App sign-in status', () => {
  it('asks again when the back end learns who is signed in, and the account card fills in', async () => {
    let status = authStatus({
      authenticated: true,
      accounts: [{ email: 'an@example.com', name: 'An', photoUrl: null }],
    });
    const posted: string[] = [];
    startShell({
      reply: (command) => {
        posted.push(command.cmd);
        return command.cmd === 'get_auth_status' ? { ok: status } : undefined;
      },
    });
    const { container } = await renderApp();
    const card = () => texts(container, '.sidebar-account .sidebar-account-trigger .truncate');
    expect(card()).toEqual(['Google Account', 'Đã kết nối']);

    status = { ...status, userEmail: 'an@example.com', userName: 'Nguyễn An', storageUsed: 1, storageLimit: 4 };
    const asked = posted.filter((cmd) => cmd === 'get_auth_status').length;
    await dispatch('auth:status_changed', null);
    expect(posted.filter((cmd) => cmd === 'get_auth_status')).toHaveLength(asked + 1);
    expect(card()).toEqual(['Nguyễn An', 'an@example.com']);
    expect(texts(container, '.sidebar-quota-text')).toEqual(['1 B / 4 B (25%)']);
  });
  // The Drive tab shows one of An's folders with a search typed; then an account action.
  const ACCOUNTS = [
    { email: 'an@example.com', name: 'An', photoUrl: null },
    { email: 'binh@example.com', name: 'Bình', photoUrl: null },
  ];
  const openSwitcher = (container: HTMLElement) =>
    fireEvent.click(container.querySelector('[title="Bấm để chuyển hoặc thêm tài khoản Google Drive"]')!);
  it.each<[string, (container: HTMLElement) => void, string, AuthStatus, boolean]>([
    [
      'a sign-out that leaves another account active, not named yet',
      (container) => fireEvent.click(container.querySelector('.sidebar-signout')!),
      'sign_out',
      authStatus({ authenticated: true, accounts: ACCOUNTS.slice(1), session: 's2' }),
      false,
    ],
    [
      'an account added, not named yet',
      (container) => {
        openSwitcher(container);
        fireEvent.click(screen.getByRole('button', { name: 'Thêm tài khoản Google' }));
      },
      'start_oauth_login',
      authStatus({ authenticated: true, accounts: ACCOUNTS, session: 's2' }),
      false,
    ],
    [
      'the removal of an account that is not the active one',
      (container) => {
        openSwitcher(container);
        fireEvent.click(screen.getByRole('button', { name: 'Gỡ tài khoản binh@example.com' }));
      },
      'remove_google_account',
      authStatus({ authenticated: true, userEmail: 'an@example.com', accounts: ACCOUNTS.slice(0, 1), session: 's1' }),
      true,
    ],
  ])('%s: the Drive tab keeps its place only while the session lasts', async (_case, act, cmd, answer, keeps) => {
    resetListingState();
    localStorage.setItem('zephlane-active-tab', 'drive');
    localStorage.setItem('zephlane-split-view', '0');
    localStorage.setItem(
      'zephlane-drive-crumbs',
      JSON.stringify([
        { id: 'root', name: 'My Drive' },
        { id: 'f-an', name: 'Hồ sơ của An' },
      ]),
    );
    localStorage.setItem('zephlane-drive-crumbs-owner', 'an@example.com');
    const found = [driveFile({ id: 's-an', name: 'bảng lương An.xlsx' })];
    startShell({
      auth: authStatus({ authenticated: true, userEmail: 'an@example.com', accounts: ACCOUNTS, session: 's1' }),
      reply: (command) => {
        if (command.cmd === cmd) return { ok: answer };
        if (command.cmd !== 'list_drive_files') return undefined;
        return { ok: command.args.searchQuery ? found : [] };
      },
    });
    const { container } = await renderApp();
    const drive = container.querySelector<HTMLElement>('.tab-host[data-tab="drive"]')!;
    const crumbs = () => texts(drive, 'nav[aria-label="Đường dẫn thư mục"] button');
    expect(crumbs()).toEqual(['My Drive', 'Hồ sơ của An']);
    fireEvent.change(within(drive).getByRole('searchbox'), { target: { value: 'lương' } });
    fireEvent.click(within(drive).getByRole('button', { name: 'Tìm' }));
    await settle();
    expect(texts(drive, '.drive-table tbody .col-name')).toEqual(['bảng lương An.xlsx']);
    // An's own prefetch of the spaces goes out before the action.
    const listedIds = () => posted('list_drive_files').map((c) => c.args.folderId);
    await vi.waitFor(() => expect(listedIds()).toContain('shared-drives'));

    const listedBefore = posted('list_drive_files').length;
    act(container);
    await settle();
    await settle();
    const listedAfter = posted('list_drive_files').slice(listedBefore);
    if (keeps) {
      expect(crumbs()).toEqual(['My Drive', 'Hồ sơ của An']);
      expect(within(drive).getByRole('searchbox')).toHaveProperty('value', 'lương');
      expect(texts(drive, '.drive-table tbody .col-name')).toEqual(['bảng lương An.xlsx']);
      expect(listedAfter).toEqual([]);
    } else {
      expect(crumbs()).toEqual(['My Drive']);
      expect(within(drive).getByRole('searchbox')).toHaveProperty('value', '');
      expect(drive.textContent).not.toContain('bảng lương An.xlsx');
      expect(listedAfter.map((c) => c.args.folderId)).not.toContain('f-an');
      expect(listedAfter.filter((c) => c.args.session !== 's2')).toEqual([]);
    }
  });
});

describe('App when the back end refuses the session shown', () => {
  it('asks for the status once for a burst of refusals, and the Drive tabs follow the session it names', async () => {
    resetListingState();
    localStorage.setItem('zephlane-active-tab', 'drive');
    localStorage.setItem('zephlane-split-view', '0');
    const ACCOUNTS = [
      { email: 'an@example.com', name: 'An', photoUrl: null },
      { email: 'binh@example.com', name: 'Bình', photoUrl: null },
    ];
    let current = authStatus({ authenticated: true, userEmail: 'an@example.com', accounts: ACCOUNTS, session: 's1' });
    const asked: ((reply: unknown) => void)[] = [];
    let holdStatus = false;
    startShell({
      reply: ({ cmd, args }) => {
        if (cmd === 'get_auth_status') {
          return holdStatus ? new Promise((resolve) => asked.push(resolve)) : { ok: current };
        }
        // The sign-out changed hands to Bình, then could not save the account list.
        if (cmd === 'sign_out') {
          current = { ...current, userEmail: 'binh@example.com', accounts: ACCOUNTS.slice(1), session: 's2' };
          return { error: 'Không lưu được danh sách tài khoản' };
        }
        if (cmd !== 'list_drive_files') return undefined;
        if (args.session !== current.session) return { error: SESSION_ENDED_TEXT };
        return { ok: [driveFile({ id: `${args.session}`, name: `tệp của phiên ${args.session}` })] };
      },
    });
    const { container } = await renderApp();
    const host = (tab: string) => container.querySelector<HTMLElement>(`.tab-host[data-tab="${tab}"]`)!;
    const rows = (tab: string) => texts(host(tab), '.drive-table tbody .col-name');
    expect(rows('drive')).toEqual(['tệp của phiên s1']);
    // An's prefetch of the spaces goes out before the sign-out.
    await vi.waitFor(() => expect(posted('list_drive_files').map((c) => c.args.folderId)).toContain('trash'));

    fireEvent.click(container.querySelector('.sidebar-signout')!);
    await settle();
    expect(container.textContent).toContain('Không lưu được danh sách tài khoản');
    holdStatus = true;
    const before = posted('get_auth_status').length;
    const listed = posted('list_drive_files').length;
    // Three calls of the old session at once, all refused; the shared tab's pane is hidden but there.
    for (const tab of ['drive', 'shared']) {
      fireEvent.click(within(host(tab)).getByRole('button', { name: 'Làm mới danh sách', hidden: true }));
    }
    fireEvent.change(within(host('drive')).getByRole('searchbox'), { target: { value: 'tệp' } });
    fireEvent.click(within(host('drive')).getByRole('button', { name: 'Tìm' }));
    await settle();
    expect(posted('list_drive_files').slice(listed).map((c) => c.args.session)).toEqual(['s1', 's1', 's1']);
    expect(posted('get_auth_status')).toHaveLength(before + 1);

    await act(async () => asked[0]({ ok: current }));
    await settle();
    expect(rows('drive')).toEqual(['tệp của phiên s2']);
    expect(texts(container, '.sidebar-account .sidebar-account-trigger .truncate')).toContain('binh@example.com');
  });
});

describe('App events under strict mode', () => {
  it('"transfer:update" replaces a known task in place and puts an unknown one on top, once', async () => {
    const first = transferTask({ id: 'a', fileName: 'a.mp4' });
    const second = transferTask({ id: 'b', fileName: 'b.mp4' });
    startShell({ tasks: [first, second] });
    const { container } = await renderApp();
    sortNewestFirst();
    expect(transferRows(container)).toEqual(['a.mp4:Đang truyền', 'b.mp4:Đang truyền']);

    await dispatch('transfer:update', { ...second, status: 'completed' });
    expect(transferRows(container)).toEqual(['a.mp4:Đang truyền', 'b.mp4:Hoàn tất']);

    await dispatch('transfer:update', transferTask({ id: 'c', fileName: 'c.zip' }));
    expect(transferRows(container)).toEqual(['c.zip:Đang truyền', 'a.mp4:Đang truyền', 'b.mp4:Hoàn tất']);

    // One handler per event: one toast, not two.
    await dispatch('transfer:queue_finished', transferStats());
    expect(toastMessages()).toEqual(['Tất cả tác vụ truyền tải đã hoàn tất!']);
  });

  it('a list loaded before the last updates keeps whichever state of each task is newer', async () => {
    let answer: (tasks: TransferTask[]) => void = () => undefined;
    const held = new Promise<TransferTask[]>((resolve) => (answer = resolve));
    startShell({ tasks: held });
    const { container } = await renderApp();
    sortNewestFirst();
    const at = 1_700_000_000_000;
    const a = transferTask({ id: 'a', fileName: 'a.mp4', updatedAt: at });
    const b = transferTask({ id: 'b', fileName: 'b.mp4', updatedAt: at + 5_000 });

    // Both updates reach the page while the reload's answer is still on its way.
    await dispatch('transfer:update', { ...a, status: 'completed', updatedAt: at + 2_000 });
    await dispatch('transfer:update', { ...b, status: 'paused', updatedAt: at + 1_000 });
    expect(transferRows(container)).toEqual(['b.mp4:Tạm dừng', 'a.mp4:Hoàn tất']);

    answer([a, b]);
    await settle();
    expect(transferRows(container)).toEqual(['a.mp4:Hoàn tất', 'b.mp4:Đang truyền']);
  });

  const busy = transferStats({ totalUploadBps: 2048, activeUploads: 1 });
  const idle = transferStats();
  const idleH3 = transferStats({ http3Enabled: true });
  const samples = (uploads: number[]): BandwidthSample[] => uploads.map((uploadBps) => ({ uploadBps, downloadBps: 0 }));

  it.each([
    ['two idle payloads: only the first is shown', [idle, idle], [0], 'HTTP/2', 'Upload (0)', '0 MB/s'],
    ['activity then idle twice: one zero sample', [busy, idle, idle], [2048, 0], 'HTTP/2', 'Upload (0)', '0 MB/s'],
    [
      'idle with a protocol change is shown',
      [idle, idle, idleH3, idleH3],
      [0, 0],
      'H3 QUIC / H2',
      'Upload (0)',
      '0 MB/s',
    ],
    ['activity is always shown', [busy, busy, busy], [2048, 2048, 2048], 'HTTP/2', 'Upload (1)', '2 KB/s'],
  ])('"transfer:stats": %s', async (_case, payloads, uploads, protocol, uploadLabel, speed) => {
    startShell();
    const { container } = await renderApp();
    for (const payload of payloads) await dispatch('transfer:stats', payload);
    expect(bandwidthBox(container).slice(0, 2)).toEqual([protocol, `${uploadLabel}${speed}`]);
    expect(texts(chart(container), '.legend-pill.up')).toEqual([`↑ ${speed}`]);
    // The chart draws exactly the applied samples.
    expect(chart(container).querySelector('.chart-line.up')!.getAttribute('d')).toBe(
      chartGeometry(samples(uploads)).uploadLine,
    );
  });

  it('"transfer:stats" keeps the newest 60 samples, oldest first', async () => {
    const MIB = 1_048_576;
    startShell();
    const { container } = await renderApp();
    const peak = () => chart(container).querySelector('.chart-peak-pill')!.textContent;
    await dispatch('transfer:stats', transferStats({ totalUploadBps: 5 * MIB, totalDownloadBps: 1000, activeUploads: 1 }));
    for (let n = 2; n <= 60; n += 1) {
      await dispatch('transfer:stats', transferStats({ totalUploadBps: n, totalDownloadBps: 1000 + n, activeUploads: 1 }));
    }
    expect(peak()).toBe('Đỉnh 5.00 MB/s');

    await dispatch('transfer:stats', transferStats({ totalUploadBps: 2 * MIB, totalDownloadBps: 3 * MIB, activeDownloads: 2 }));
    // The first sample has left the chart.
    expect(peak()).toBe('Đỉnh 3.00 MB/s');
    const kept: BandwidthSample[] = [];
    for (let n = 2; n <= 60; n += 1) kept.push({ uploadBps: n, downloadBps: 1000 + n });
    kept.push({ uploadBps: 2 * MIB, downloadBps: 3 * MIB });
    const drawn = chartGeometry(kept);
    expect(chart(container).querySelector('.chart-line.up')!.getAttribute('d')).toBe(drawn.uploadLine);
    expect(chart(container).querySelector('.chart-line.down')!.getAttribute('d')).toBe(drawn.downloadLine);
    expect(texts(chart(container), '.legend-pill')).toEqual(['↑ 2.00 MB/s', '↓ 3.00 MB/s']);
    expect(bandwidthBox(container)).toEqual(['HTTP/2', 'Upload (0)2.00 MB/s', 'Download (2)3.00 MB/s']);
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
    await dispatch('transfer:queue_finished', transferStats());
    expect(toastMessages()).toEqual(['Tất cả tác vụ truyền tải đã hoàn tất!']);
    expect(notifications.shown).toEqual(expected);
    expect(notifications.requestPermission.mock.calls.length > 0).toBe(asked);
  });
});

describe('App bulk actions', () => {
  const tasks = [
    transferTask({ id: 'f', fileName: 'failed.bin', status: 'failed' }),
    transferTask({ id: 'r', fileName: 'running.bin', status: 'running' }),
    transferTask({ id: 'p', fileName: 'paused.bin', status: 'paused' }),
    transferTask({ id: 'c', fileName: 'done.bin', status: 'completed' }),
  ];

  it.each([
    ['Thử lại lỗi (1)', 'retry_failed', 'Đã đưa 1 tác vụ lỗi vào hàng đợi thử lại'],
    ['Tạm dừng tất cả', 'pause_all', 'Đã tạm dừng tất cả tác vụ đang chạy/chờ'],
    ['Tiếp tục tất cả', 'resume_all', 'Đã tiếp tục tất cả tác vụ đang tạm dừng'],
    ['Xóa đã xong', 'clear_finished', 'Đã dọn danh sách tác vụ đã hoàn tất / đã hủy'],
  ])('"%s" toasts only once the list is reloaded', async (button, command, message) => {
    // The reload after the command is held until the test lets it answer.
    let answerReload: (list: TransferTask[]) => void = () => undefined;
    startShell({
      tasks,
      reply: ({ cmd }) => {
        if (cmd !== 'list_transfers' || posted(command).length === 0) return undefined;
        return new Promise<TransferTask[]>((resolve) => (answerReload = resolve)).then((list) => ({ ok: list }));
      },
    });
    const { container } = await renderApp();
    const loads = posted('list_transfers').length;
    fireEvent.click(screen.getByRole('button', { name: button }));
    await settle();
    expect(posted(command)).toHaveLength(1);
    expect(posted('list_transfers')).toHaveLength(loads + 1);
    expect(toastMessages()).toEqual([]);

    answerReload(tasks.filter((task) => task.id !== 'c'));
    await settle();
    expect(toastMessages()).toEqual([message]);
    expect(transferRows(container)).not.toContain('done.bin:Hoàn tất');
  });
});

describe('App file drops', () => {
  const drag = (type: string, paths: string[] = []) =>
    dispatch('shell:drag-drop', { type, paths, position: { x: 400, y: 300 } });
  const PATHS = ['/home/an/Ảnh/bãi biển.jpg', '/home/an/Tài liệu'];

  it('shows the overlay and marks the link card while files are dragged over the window', async () => {
    startShell();
    const { container } = await renderApp();
    await drag('enter', PATHS);
    expect(container.querySelector('.global-drop-overlay')?.textContent).toContain(
      'Thả tệp hoặc thư mục để tải lên: My Drive',
    );
    expect(container.querySelector('.link-download-card')!.classList.contains('dragging')).toBe(true);
    await drag('leave', PATHS);
    expect(container.querySelector('.global-drop-overlay')).toBeNull();
    expect(container.querySelector('.link-download-card')!.classList.contains('dragging')).toBe(false);
  });

  /** Trails as the account "an@example.com" left them: the Drive tab in a folder, the management tab in a space. */
  function storeTrails(sharedSpace: { id: string; name: string }) {
    localStorage.setItem('zephlane-drive-crumbs', JSON.stringify([{ id: 'root', name: 'My Drive' }, FOLDER]));
    localStorage.setItem('zephlane-shared-crumbs', JSON.stringify([sharedSpace]));
    for (const mode of ['drive', 'shared']) localStorage.setItem(`zephlane-${mode}-crumbs-owner`, 'an@example.com');
  }
  const FOLDER = { id: 'f-anh', name: 'Ảnh 2024' };
  const TRASH = { id: 'trash', name: 'Thùng rác' };

  it.each([
    ['signed out with a client: the browser sign-in starts', authStatus(), 'transfers', ['start_oauth_login'], false],
    [
      'signed out over the management tab showing the trash: the browser sign-in starts',
      authStatus(),
      'shared',
      ['start_oauth_login'],
      false,
    ],
    [
      'signed out without a client: the OAuth dialog opens',
      authStatus({ configured: false, hasBuiltinOauth: false }),
      'drive',
      [],
      true,
    ],
  ])('%s, nothing is enqueued', async (_case, auth, tab, signInCommands, dialogOpen) => {
    localStorage.setItem('zephlane-active-tab', tab);
    storeTrails(TRASH);
    startShell({ auth });
    const { container } = await renderApp();
    await drag('enter', PATHS);
    const overlay = container.querySelector('.global-drop-overlay')?.textContent ?? '';
    expect(overlay).toContain('Bạn sẽ được mời đăng nhập Google trước khi tải lên');
    // Named My Drive whatever the last account left open.
    expect(overlay).toContain('Thả tệp hoặc thư mục để tải lên: My Drive');
    expect(overlay).not.toContain(FOLDER.name);
    await drag('drop', PATHS);
    expect(posted('enqueue_uploads')).toEqual([]);
    expect(posted('start_oauth_login').map((c) => c.cmd)).toEqual(signInCommands);
    expect(container.querySelector<HTMLDialogElement>('dialog.oauth-dialog')!.open).toBe(dialogOpen);
    expect(toastMessages()).toEqual([]);
  });

  // Where a drop goes, as the overlay (label) and the toast (name) name it.
  it.each([
    { tab: 'settings', space: TRASH, parentId: 'root', name: 'My Drive', label: 'My Drive' },
    { tab: 'shared', space: TRASH, parentId: 'root', name: 'My Drive', label: 'My Drive' },
    { tab: 'shared', space: { id: 'shared-with-me', name: 'Được chia sẻ' }, parentId: 'root', name: 'My Drive', label: 'My Drive' },
    { tab: 'shared', space: { id: 'shared-drives', name: 'Bộ nhớ dùng chung' }, parentId: 'root', name: 'My Drive', label: 'My Drive' },
    { tab: 'drive', space: TRASH, parentId: 'f-anh', name: 'Ảnh 2024', label: 'My Drive / Ảnh 2024' },
  ])(
    'signed in, on the $tab tab with the management tab in $space.name: uploads to $name and opens the transfers tab',
    async ({ tab, space, parentId, name, label }) => {
      localStorage.setItem('zephlane-active-tab', tab);
      storeTrails(space);
      const queued = transferTask({ id: 'up', fileName: 'bãi biển.jpg', status: 'queued' });
      let enqueued = false;
      startShell({
        auth: authStatus({ authenticated: true, userEmail: 'an@example.com', session: 's1' }),
        reply: ({ cmd }) => {
          if (cmd === 'enqueue_uploads') enqueued = true;
          if (cmd === 'list_drive_files') return { ok: [] };
          return cmd === 'list_transfers' && enqueued ? { ok: [queued] } : undefined;
        },
      });
      const { container } = await renderApp();
      await drag('enter', PATHS);
      expect(container.querySelector('.global-drop-overlay')?.textContent).toContain(
        `Thả tệp hoặc thư mục để tải lên: ${label}`,
      );
      await drag('drop', PATHS);
      // Into the Drive tab's folder, only while the session it was opened in lasts.
      const session = tab === 'drive' ? { session: 's1' } : {};
      expect(posted('enqueue_uploads').map((c) => c.args)).toEqual([{ paths: PATHS, driveParentId: parentId, ...session }]);
      expect(toastMessages()).toEqual([`Đã thêm 2 mục vào hàng đợi tải lên "${name}"`]);
      expect(visibleTab(container)).toBe('transfers');
      expect(transferRows(container)).toEqual(['bãi biển.jpg:Đang chờ']);
      expect(container.querySelector('.global-drop-overlay')).toBeNull();
    },
  );

  // A refused enqueue: a failure shows in the global banner until closed; the refusal of the
  // session the Drive tab's folder was opened in (ended before the page heard) shows nothing.
  it.each([
    { tab: 'transfers', session: {}, text: 'Lỗi xác thực Google OAuth: Phiên đăng nhập đã hết hạn.', shown: true },
    { tab: 'drive', session: { session: 's1' }, text: SESSION_ENDED_TEXT, shown: false },
  ])('a drop on the $tab tab refused with "$text"', async ({ tab, session, text, shown }) => {
    localStorage.setItem('zephlane-active-tab', tab);
    storeTrails(TRASH);
    startShell({
      auth: authStatus({ authenticated: true, userEmail: 'an@example.com', session: 's1' }),
      reply: ({ cmd }) => {
        if (cmd === 'list_drive_files') return { ok: [] };
        return cmd === 'enqueue_uploads' ? { error: text } : undefined;
      },
    });
    const { container } = await renderApp();
    await drag('drop', PATHS);
    const parentId = tab === 'drive' ? FOLDER.id : 'root';
    expect(posted('enqueue_uploads').map((c) => c.args)).toEqual([{ paths: PATHS, driveParentId: parentId, ...session }]);
    expect(toastMessages()).toEqual([]);
    expect(visibleTab(container)).toBe(tab);
    if (!shown) {
      expect(screen.queryByRole('alert')).toBeNull();
      return;
    }
    expect(screen.getByRole('alert').textContent).toBe(text);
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

    fireEvent.click(navButton('Trang chủ'));
    await nextFrame();
    expect(queue.scrollTop).toBe(120);

    fireEvent.click(navButton('Cài đặt hệ thống'));
    await nextFrame();
    expect(visibleTab(container)).toBe('settings');
    expect(scrollArea.scrollTop).toBe(0);
    scrollArea.scrollTop = 300;

    fireEvent.click(navButton('Trang chủ'));
    await nextFrame();
    expect(queue.scrollTop).toBe(120);

    fireEvent.click(navButton('Cài đặt hệ thống'));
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

describe('update notices', () => {
  afterEach(() => vi.useRealTimers());

  it('the start-up check opens the dialog; closed, the pill leads the title bar and the banner follows the global error', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const tick = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
    startShell({
      reply: ({ cmd }) => {
        if (cmd === 'shell:updater_check') return { ok: { version: '0.3.0', currentVersion: '0.2.1', date: null, notes: 'a; b' } };
        if (cmd === 'start_oauth_login') return { error: 'Lỗi xác thực Google OAuth: hết giờ' };
        return undefined;
      },
    });
    const { container } = render(
      <StrictMode>
        <App />
      </StrictMode>,
    );
    await tick(2499);
    expect(posted('shell:updater_check')).toEqual([]);
    await tick(1);
    expect(posted('shell:updater_check')).toHaveLength(1);
    const dialog = container.querySelector<HTMLDialogElement>('dialog.update-dialog')!;
    expect(dialog.open).toBe(true);
    expect(container.querySelector('.update-banner')).toBeNull();

    fireEvent.click(within(dialog).getByRole('button', { name: 'Để sau' }));
    fireEvent.click(container.querySelector<HTMLButtonElement>('.topbar .btn-google')!);
    await tick(0);

    const actions = container.querySelector('.topbar-actions')!;
    expect(actions.firstElementChild!.className).toBe('topbar-update-pill');
    expect(actions.firstElementChild!.textContent).toBe('Bản mới v0.3.0');
    const scrollArea = container.querySelector('.scroll-area')!;
    expect(Array.from(scrollArea.children, (child) => child.className).slice(0, 3)).toEqual([
      'error-banner dismissible-error',
      'update-banner',
      'signin-banner',
    ]);
    expect(scrollArea.querySelector('.update-banner .field-desc')!.textContent).toBe('A • B');
    // Once per page load.
    await tick(10_000);
    expect(posted('shell:updater_check')).toHaveLength(1);
  });
});
