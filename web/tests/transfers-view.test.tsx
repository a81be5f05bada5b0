import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { Toaster } from '../src/components/Toaster';
import type { AppSettings, TransferTask } from '../src/lib/types';
import { TransfersView, type TransfersViewProps } from '../src/views/transfers/TransfersView';
import { installDialogPlatform } from './dialogPlatform';
import { installNativeShell, type NativeShell, type Responder } from './nativeShell';
import { appSettings, transferStats } from './records';
import { transferTask } from './transferTask';

// jsdom has the dialog element but not its modal methods nor pointer coordinates.
beforeAll(installDialogPlatform);

let shell: NativeShell | null = null;
afterEach(() => {
  cleanup();
  shell?.uninstall();
  shell = null;
});

const settings = appSettings();

const idle = transferStats({ timestampMs: 0 });

interface Harness {
  refreshes: string[];
  savedSettings: AppSettings[];
  authRequests: number[];
  rerender: (fields: Partial<TransfersViewProps>) => void;
}

function mount(respond: Responder, fields: Partial<TransfersViewProps> = {}): Harness {
  shell = installNativeShell(respond);
  const harness: Harness = { refreshes: [], savedSettings: [], authRequests: [], rerender: () => undefined };
  const props = (extra: Partial<TransfersViewProps>): TransfersViewProps => ({
    tasks: [],
    stats: idle,
    history: [],
    isDragging: false,
    authenticated: true,
    settings,
    onSettingsChange: (saved) => harness.savedSettings.push(saved),
    onRequireAuth: () => harness.authRequests.push(1),
    onRefresh: async () => void harness.refreshes.push('refresh'),
    ...fields,
    ...extra,
  });
  const view = render(
    <>
      <TransfersView {...props({})} />
      <Toaster />
    </>,
  );
  harness.rerender = (extra) =>
    view.rerender(
      <>
        <TransfersView {...props(extra)} />
        <Toaster />
      </>,
    );
  return harness;
}

const commandsNamed = (cmd: string) => shell!.commands.filter((command) => command.cmd === cmd);

describe('link card', () => {
  const twoLinks =
    '  https://drive.google.com/file/d/1AbCdEfGhIjKlMnOpQrStUv/view, rác ; https://drive.google.com/drive/folders/1ZyXwVuTsRqPoNmLkJiHg  ';
  const denied =
    "Không truy cập được link Google Drive (ID: 1AbCdEfGhIjKlMnOpQrStUv). Hãy kiểm tra quyền chia sẻ 'Bất kỳ ai có đường liên kết' hoặc quyền tài khoản của bạn.";

  it.each<[string, string, unknown, string | null, string | null]>([
    [
      'two links among junk',
      twoLinks,
      { ok: [transferTask({ direction: 'download', status: 'queued' }), transferTask({ direction: 'download', status: 'queued' })] },
      'Đã thêm 2 tệp vào hàng đợi tải xuống tốc độ cao.',
      null,
    ],
    ['only junk', 'xem tài liệu này nhé!', { error: 'Không nhận diện được link hoặc ID Google Drive hợp lệ.' }, null, 'Không nhận diện được link hoặc ID Google Drive hợp lệ.'],
    ['a link Drive refuses', twoLinks, { error: denied }, null, denied],
  ])('%s', async (_name, typed, reply, success, banner) => {
    const harness = mount(({ cmd }) => (cmd === 'enqueue_download_from_links' ? reply : { ok: null }));
    const input = screen.getByRole('textbox', { name: 'Link hoặc ID Google Drive cần tải' }) as HTMLInputElement;
    fireEvent.change(input, { target: { value: typed } });
    fireEvent.click(screen.getByRole('button', { name: 'Tải ngay' }));

    expect(input.disabled).toBe(true);
    expect(screen.getByRole('button', { name: 'Đang lấy...' })).toBeTruthy();
    await waitFor(() => expect(input.disabled).toBe(false));

    expect(commandsNamed('enqueue_download_from_links')).toEqual([
      { cmd: 'enqueue_download_from_links', args: { rawInput: typed.trim(), targetDir: null } },
    ]);
    expect(document.querySelector('.link-download-success')?.textContent ?? null).toBe(success);
    expect(screen.queryByRole('alert')?.textContent ?? null).toBe(banner);
    // A success empties the input and reloads the list; a failure keeps what the user typed.
    expect(input.value).toBe(success ? '' : typed);
    expect(harness.refreshes).toEqual(success ? ['refresh'] : []);
  });

  it('asks for sign-in instead of downloading when signed out, and rejects a blank input', async () => {
    const harness = mount(() => ({ ok: [] }), { authenticated: false });
    const input = screen.getByRole('textbox', { name: 'Link hoặc ID Google Drive cần tải' });
    fireEvent.change(input, { target: { value: 'https://drive.google.com/file/d/1AbCdEfGhIjKlMnOpQrStUv' } });
    fireEvent.submit(input.closest('form')!);
    expect(harness.authRequests).toEqual([1]);

    harness.rerender({ authenticated: true });
    fireEvent.change(input, { target: { value: '   ' } });
    fireEvent.submit(input.closest('form')!);
    expect(screen.getByRole('alert').textContent).toBe('Vui lòng dán link hoặc ID Google Drive cần tải.');
    await act(async () => undefined);
    expect(shell!.commands).toEqual([]);
  });
});

describe('row controls', () => {
  it.each<[TransferTask['status'], string, string]>([
    ['running', 'Tạm dừng', 'pause_transfer'],
    ['paused', 'Tiếp tục', 'resume_transfer'],
    ['failed', 'Thử lại', 'resume_transfer'],
  ])('a %s task: "%s" sends %s for that task only', async (status, button, cmd) => {
    const task = transferTask({ id: 'task-target', status, fileName: 'Báo cáo quý 3.pdf' });
    const other = transferTask({ id: 'task-other', status, fileName: 'khác.txt' });
    const harness = mount(() => ({ ok: null }), { tasks: [other, task] });
    const row = screen.getByText('Báo cáo quý 3').closest('article')!;
    expect(row.className).toBe(`transfer-row is-${status}`);
    fireEvent.click(within(row).getByRole('button', { name: button }));
    await waitFor(() => expect(shell!.commands).toEqual([{ cmd, args: { taskId: 'task-target' } }]));
    // The back end announces the change itself; the view does not reload.
    expect(harness.refreshes).toEqual([]);
  });

  it('follows the task after its update: paused shows resume, and a refusal lands in the banner', async () => {
    const task = transferTask({ id: 'task-1', status: 'running', fileName: 'phim.mkv' });
    const harness = mount(({ cmd }) => (cmd === 'resume_transfer' ? { error: 'Lỗi cơ sở dữ liệu: database is locked' } : { ok: null }), {
      tasks: [task],
    });
    harness.rerender({ tasks: [{ ...task, status: 'paused' }] });
    const row = screen.getByText('phim').closest('article')!;
    expect(within(row).queryByRole('button', { name: 'Tạm dừng' })).toBeNull();
    fireEvent.click(within(row).getByRole('button', { name: 'Tiếp tục' }));
    expect((await screen.findByRole('alert')).textContent).toBe('Lỗi cơ sở dữ liệu: database is locked');
    fireEvent.click(screen.getByRole('button', { name: 'Đóng' }));
    expect(screen.queryByRole('alert')).toBeNull();
  });
});

describe('cancel-all dialog', () => {
  const tasks = () => [
    transferTask({ status: 'running' }),
    transferTask({ status: 'paused' }),
    transferTask({ status: 'failed' }),
    transferTask({ status: 'completed' }),
  ];

  it.each<[string, string[], string[]]>([
    ['Không, giữ lại', [], []],
    ['Hủy tất cả', ['cancel_all'], ['refresh']],
  ])('"%s" closes the dialog; commands %j', async (choice, expectedCommands, expectedRefreshes) => {
    const harness = mount(() => ({ ok: null }), { tasks: tasks() });
    const dialog = document.querySelector('dialog')!;
    expect(dialog.open).toBe(false);

    fireEvent.click(screen.getByRole('button', { name: 'Hủy tất cả' }));
    expect(dialog.open).toBe(true);
    expect(within(dialog).getByRole('heading', { level: 1 }).textContent).toBe('Hủy tất cả tác vụ đang truyền tải?');
    expect(dialog.querySelector('.field-desc')?.textContent).toBe(
      'Thao tác này sẽ hủy toàn bộ 3 tác vụ đang chạy, đang chờ, tạm dừng hoặc lỗi (và xóa các file tải dở .zephlane.part). Các tệp đã hoàn tất sẽ được giữ nguyên.',
    );
    // The safe answer has the focus.
    expect(document.activeElement?.textContent).toBe('Không, giữ lại');

    dialog.returnValue = 'stale';
    fireEvent.click(within(dialog).getByRole('button', { name: choice }));
    expect(dialog.open).toBe(false);
    expect(dialog.returnValue).toBe('');

    if (expectedCommands.length > 0) {
      expect(await screen.findByText('Đã hủy tất cả tác vụ đang hoạt động')).toBeTruthy();
    } else {
      await act(async () => undefined);
    }
    expect(shell!.commands.map((command) => command.cmd)).toEqual(expectedCommands);
    expect(harness.refreshes).toEqual(expectedRefreshes);
  });

  // The dialog's box on screen: 100..500 × 100..300 (jsdom lays nothing out).
  it.each<[string, { clientX: number; clientY: number }, boolean]>([
    ['press and release on the backdrop close it', { clientX: 40, clientY: 200 }, false],
    ['a press inside released on the backdrop keeps it', { clientX: 300, clientY: 200 }, true],
  ])('%s without cancelling anything', async (_case, press, staysOpen) => {
    const harness = mount(() => ({ ok: null }), { tasks: tasks() });
    const dialog = document.querySelector('dialog')!;
    dialog.getBoundingClientRect = () => new DOMRect(100, 100, 400, 200);
    expect(dialog.getAttribute('closedby')).toBe('any');
    fireEvent.click(screen.getByRole('button', { name: 'Hủy tất cả' }));
    dialog.returnValue = 'stale';

    fireEvent.pointerDown(dialog, press);
    fireEvent.pointerUp(dialog, { clientX: 300, clientY: 360 });
    await act(async () => undefined);
    expect(dialog.open).toBe(staysOpen);
    expect(dialog.returnValue).toBe(staysOpen ? 'stale' : '');
    expect(shell!.commands).toEqual([]);
    expect(harness.refreshes).toEqual([]);
  });
});

describe('quick bandwidth limit', () => {
  it.each<[number, string, string, string[]]>([
    [7.5, '0', 'Đã mở không giới hạn tốc độ truyền', ['Giới hạn: 7.5 MB/s', 'Tốc độ: Không giới hạn']],
    [0, '15', 'Đã giới hạn tốc độ ở mức 15 MB/s', ['Tốc độ: Không giới hạn', 'Giới hạn: 15 MB/s']],
  ])('from %s MB/s, choosing %s saves the whole settings with that limit', async (from, choice, message, labels) => {
    const start = { ...settings, speedLimitMbps: from };
    const harness = mount(
      ({ cmd, args }) => (cmd === 'update_settings' ? { ok: args.settings } : { ok: null }),
      { settings: start },
    );
    const select = screen.getByRole('combobox', { name: 'Giới hạn băng thông nhanh' }) as HTMLSelectElement;
    expect(select.selectedOptions[0].textContent).toBe(labels[0]);

    fireEvent.change(select, { target: { value: choice } });
    expect(await screen.findByText(message)).toBeTruthy();
    const sent = { ...start, speedLimitMbps: Number(choice) };
    expect(shell!.commands).toEqual([{ cmd: 'update_settings', args: { settings: sent } }]);
    expect(harness.savedSettings).toEqual([sent]);

    harness.rerender({ settings: sent });
    expect(select.selectedOptions[0].textContent).toBe(labels[1]);
    // A quick limit needs no extra first option.
    expect(select.options[0].textContent).toBe('Tốc độ: Không giới hạn');
  });
});

describe('share link of an uploaded file', () => {
  const saved = Object.getOwnPropertyDescriptor(navigator, 'clipboard');
  afterEach(() => {
    if (saved) Object.defineProperty(navigator, 'clipboard', saved);
    else delete (navigator as unknown as Record<string, unknown>).clipboard;
  });

  const url = 'https://drive.google.com/file/d/1AbCdEfGhIjKlMnOpQrStUv/view?usp=sharing';

  it.each<[string, unknown, boolean, string | null, string | null]>([
    ['copied', { ok: { links: [{ fileId: 'drive-1', name: 'Ảnh cưới.jpg', url }], failed: [] } }, true, 'Đã copy link chia sẻ "Ảnh cưới.jpg"', null],
    ['clipboard refused', { ok: { links: [{ fileId: 'drive-1', name: 'Ảnh cưới.jpg', url }], failed: [] } }, false, `Đã tạo link chia sẻ: ${url}`, null],
    ['no link made', { ok: { links: [], failed: ['drive-1: Forbidden'] } }, true, null, 'Không tạo được link chia sẻ cho tệp này.'],
  ])('%s', async (_name, reply, clipboardAccepts, message, banner) => {
    const written: string[] = [];
    Object.defineProperty(navigator, 'clipboard', {
      configurable: true,
      value: {
        writeText: (text: string) => (clipboardAccepts ? (written.push(text), Promise.resolve()) : Promise.reject(new Error('denied'))),
      },
    });
    const task = transferTask({ status: 'completed', driveFileId: 'drive-1', fileName: 'Ảnh cưới.jpg', transferredBytes: 1_048_576 });
    mount(({ cmd }) => (cmd === 'create_drive_share_links' ? reply : { ok: null }), { tasks: [task] });
    const button = screen.getByRole('button', { name: 'Chia sẻ link' }) as HTMLButtonElement;
    fireEvent.click(button);
    expect(button.disabled).toBe(true);
    await waitFor(() => expect(button.disabled).toBe(false));

    expect(shell!.commands).toEqual([{ cmd: 'create_drive_share_links', args: { fileIds: ['drive-1'], role: 'reader' } }]);
    if (message) expect(screen.getByText(message)).toBeTruthy();
    expect(written).toEqual(clipboardAccepts && message ? [url] : []);
    expect(screen.queryByRole('alert')?.textContent ?? null).toBe(banner);
  });
});

describe('link download into a picked folder', () => {
  it.each<[string, unknown, string | null]>([
    ['a chosen folder', { ok: '/home/an/Phim' }, '/home/an/Phim'],
    ['a cancelled dialog', { ok: null }, null],
  ])('%s', async (_name, answer, target) => {
    mount(({ cmd }) => {
      if (cmd === 'shell:dialog_open') return answer;
      return { ok: [transferTask({ direction: 'download' })] };
    });
    const input = screen.getByRole('textbox', { name: 'Link hoặc ID Google Drive cần tải' }) as HTMLInputElement;
    fireEvent.change(input, { target: { value: '1AbCdEfGhIjKlMnOpQrStUv' } });
    fireEvent.click(screen.getByRole('button', { name: 'Chọn thư mục lưu riêng cho link này' }));
    await waitFor(() => expect(input.value).toBe(target === null ? '1AbCdEfGhIjKlMnOpQrStUv' : ''));
    // Lets a cancelled dialog's answer arrive before checking that nothing followed it.
    await act(() => new Promise((resolve) => setTimeout(resolve, 0)));
    expect(input.disabled).toBe(false);

    expect(shell!.commands[0]).toEqual({
      cmd: 'shell:dialog_open',
      args: { directory: true, multiple: false, title: 'Chọn thư mục lưu file tải từ link' },
    });
    expect(commandsNamed('enqueue_download_from_links')).toEqual(
      target === null ? [] : [{ cmd: 'enqueue_download_from_links', args: { rawInput: '1AbCdEfGhIjKlMnOpQrStUv', targetDir: target } }],
    );
  });
});

describe('chart card under a busy queue', () => {
  const MiB = 1_048_576;
  const running = transferTask({ id: 'task-run', totalBytes: 4 * MiB, transferredBytes: 1 * MiB });
  const queued = transferTask({ id: 'task-wait', status: 'queued', totalBytes: 4 * MiB, transferredBytes: 0 });
  const busy = transferStats({ totalUploadBps: MiB, activeUploads: 1, queuedCount: 1, timestampMs: 1 });
  const batchText = () => document.querySelector('.batch-progress-bytes')?.textContent;
  const moved = { ...running, transferredBytes: 3 * MiB };

  it('takes the bytes of task events at the next stats sample', () => {
    const harness = mount(() => ({ ok: null }), { tasks: [running, queued], stats: busy });
    expect(batchText()).toBe('1.0 MB / 8.0 MB (13%)');
    harness.rerender({ tasks: [moved, queued], stats: busy });
    expect(batchText()).toBe('1.0 MB / 8.0 MB (13%)');
    harness.rerender({ tasks: [moved, queued], stats: { ...busy, timestampMs: 2 } });
    expect(batchText()).toBe('3.0 MB / 8.0 MB (38%)');
  });

  it.each<[string, TransferTask[], string, string]>([
    ['a task finishes', [{ ...running, status: 'completed' }, queued], '4.0 MB / 8.0 MB (50%)', '1/2 tệp'],
    ['a task is removed', [moved], '3.0 MB / 4.0 MB (75%)', '0/1 tệp'],
    [
      'a task is added',
      [moved, queued, transferTask({ status: 'queued', totalBytes: 8 * MiB, transferredBytes: 0 })],
      '3.0 MB / 16.0 MB (19%)',
      '0/3 tệp',
    ],
  ])('shows at once when %s, without a stats sample', (_, tasks, bytes, files) => {
    const harness = mount(() => ({ ok: null }), { tasks: [running, queued], stats: busy });
    harness.rerender({ tasks, stats: busy });
    expect(batchText()).toBe(bytes);
    expect(document.querySelector('.batch-progress-meta strong')?.textContent).toBe(files);
  });
});
