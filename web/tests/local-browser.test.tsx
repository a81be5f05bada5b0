import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { SessionEnded } from '../src/lib/api';
import type { CompressUploadRequest, LocalEntry, LocalListing } from '../src/lib/types';
import { LocalBrowser, type LocalBrowserProps } from '../src/views/local/LocalBrowser';
import { installDialogPlatform } from './dialogPlatform';
import { installNativeShell, type NativeShell, type PostedCommand } from './nativeShell';
import { transferTask } from './transferTask';

beforeAll(installDialogPlatform);

const HOME = '/home/lan';

// A small disk: each folder's entries, as the back end would list them.
type Disk = Record<string, LocalEntry[]>;

function entry(parent: string, name: string, isDir = false, size = 0, modifiedMs: number | null = 1_700_000_000_000): LocalEntry {
  const path = parent === '/' ? `/${name}` : `${parent}/${name}`;
  return { name, path, size, modifiedMs, isDir, key: path, lossy: false };
}

function baseDisk(): Disk {
  return {
    [HOME]: [
      entry(HOME, 'report.final.pdf', false, 2048),
      entry(HOME, 'Ảnh', true),
      entry(HOME, 'ghi chú.txt', false, 10),
      entry(HOME, 'Tài liệu', true),
    ],
    [`${HOME}/Ảnh`]: [entry(`${HOME}/Ảnh`, 'Đà Lạt.jpg', false, 4096)],
    [`${HOME}/Tài liệu`]: [entry(`${HOME}/Tài liệu`, 'hợp đồng.docx', false, 900)],
    [`${HOME}/Desktop`]: [entry(`${HOME}/Desktop`, 'ghi nhớ.md', false, 12)],
  };
}

function listingOf(disk: Disk, path: string): LocalListing {
  const slash = path.lastIndexOf('/');
  return {
    currentPath: path,
    parentPath: path === '/' ? null : path.slice(0, slash) || '/',
    homePath: HOME,
    roots: [entry('/', 'home'), { ...entry(HOME, 'Desktop', true, 0, null), name: 'Màn hình nền' }, entry('/home', 'lan', true, 0, null)],
    entries: disk[path],
  };
}

type Reply = unknown | Promise<unknown>;

let shell: NativeShell;
let disk: Disk;
/** Commands answered by the test itself instead of the disk, by command name. */
let override: ((command: PostedCommand) => Reply | undefined) | null;

function diskResponder(command: PostedCommand): Reply {
  const answer = override?.(command);
  if (answer !== undefined) return answer;
  if (command.cmd === 'list_local_files') {
    const path = (command.args.path as string | null) ?? HOME;
    if (!disk[path]) return { error: `Không đọc được thư mục ${path}` };
    return { ok: listingOf(disk, path) };
  }
  if (command.cmd === 'create_local_folder') {
    const parent = command.args.parentPath as string;
    const created = entry(parent, command.args.name as string, true);
    disk[parent] = [...disk[parent], created];
    disk[created.path] = [];
    return { ok: created };
  }
  return { ok: null };
}

interface Harness {
  paths: string[];
  uploads: string[][];
  zips: CompressUploadRequest[];
  rerender: (fields: Partial<LocalBrowserProps>) => void;
}

function mount(fields: Partial<LocalBrowserProps> = {}): Harness {
  const harness: Harness = { paths: [], uploads: [], zips: [], rerender: () => undefined };
  const props = (extra: Partial<LocalBrowserProps>): LocalBrowserProps => ({
    targetDriveFolderName: 'Dự án',
    busy: false,
    onCurrentPathChange: (path) => harness.paths.push(path),
    onUploadPaths: async (paths) => void harness.uploads.push(paths),
    onCompressAndUpload: async (request) => void harness.zips.push(request),
    ...fields,
    ...extra,
  });
  const view = render(<LocalBrowser {...props({})} />);
  harness.rerender = (extra) => view.rerender(<LocalBrowser {...props(extra)} />);
  return harness;
}

const settle = () => act(() => vi.advanceTimersByTimeAsync(0));
const elapse = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
const listCalls = () => shell.commands.filter((command) => command.cmd === 'list_local_files').map((command) => command.args);
const rowNames = () =>
  [...document.querySelectorAll('.local-table tbody tr:not(.window-spacer)')].map((row) => row.querySelector('.local-col-name')?.textContent ?? row.textContent);
const crumbLabels = () => [...document.querySelectorAll('.local-crumb-btn')].map((button) => button.textContent);
const checkbox = (name: string) => screen.getByRole('checkbox', { name: `Chọn ${name}` });
const dialogNamed = (name: string) => screen.getByRole('dialog', { hidden: true, name }) as HTMLDialogElement;

let hidden = false;

beforeEach(() => {
  vi.useFakeTimers();
  window.localStorage.clear();
  disk = baseDisk();
  override = null;
  hidden = false;
  Object.defineProperty(document, 'hidden', { configurable: true, get: () => hidden });
  shell = installNativeShell(diskResponder);
});

afterEach(() => {
  cleanup();
  shell.uninstall();
  vi.useRealTimers();
});

describe('listing and navigation', () => {
  it('lists the stored folder, folders first, and opens a folder from the table', async () => {
    window.localStorage.setItem('zephlane-local-path', HOME);
    const harness = mount();
    await settle();

    expect(listCalls()).toEqual([{ path: HOME, showHidden: false }]);
    expect(rowNames()).toEqual(['Ảnh', 'Tài liệu', 'ghi chú.txt', 'report.final.pdf']);
    expect(crumbLabels()).toEqual(['/', 'home', 'lan']);
    const chips = within(screen.getByRole('navigation', { name: 'Lối tắt thư mục máy tính' }));
    expect(chips.getAllByRole('button').map((chip) => [chip.textContent, chip.className])).toEqual([
      ['home', 'local-root-chip'],
      ['Màn hình nền', 'local-root-chip'],
      ['lan', 'local-root-chip active'],
    ]);
    expect(screen.getByText('4 mục')).toBeTruthy();

    fireEvent.change(screen.getByRole('searchbox', { name: 'Lọc nhanh tệp trên máy tính' }), { target: { value: 'ảnh' } });
    expect(rowNames()).toEqual(['Ảnh']);
    fireEvent.click(screen.getByRole('button', { name: 'Ảnh' }));
    await settle();

    expect(listCalls().at(-1)).toEqual({ path: `${HOME}/Ảnh`, showHidden: false });
    // The filter was cleared by the navigation.
    expect((screen.getByRole('searchbox') as HTMLInputElement).value).toBe('');
    expect(rowNames()).toEqual(['Đà Lạt.jpg']);
    expect(crumbLabels()).toEqual(['/', 'home', 'lan', 'Ảnh']);
    expect(harness.paths).toEqual([HOME, `${HOME}/Ảnh`]);
    expect(window.localStorage.getItem('zephlane-local-path')).toBe(`${HOME}/Ảnh`);

    fireEvent.click(screen.getByRole('button', { name: 'Lên thư mục cha' }));
    await settle();
    expect(listCalls().at(-1)).toEqual({ path: HOME, showHidden: false });
    expect(rowNames()).toHaveLength(4);
  });

  it.each<[string, string | null]>([
    ['nothing stored', null],
    ['a folder that no longer exists', '/home/lan/Đã xóa'],
  ])('with %s it lists home, without a message', async (_case, stored) => {
    if (stored !== null) window.localStorage.setItem('zephlane-local-path', stored);
    const harness = mount();
    await settle();

    expect(harness.paths).toEqual([HOME]);
    expect(rowNames()).toHaveLength(4);
    expect(document.querySelector('.error-banner')).toBeNull();
    // Only a load that got the folder it asked for is remembered.
    expect(window.localStorage.getItem('zephlane-local-path')).toBe(stored === null ? HOME : stored);
  });

  it('shows the first failure when home fails too', async () => {
    window.localStorage.setItem('zephlane-local-path', '/mnt/usb');
    override = (command) =>
      command.cmd === 'list_local_files'
        ? { error: command.args.path === null ? 'Không tìm thấy thư mục home' : 'Không có quyền đọc /mnt/usb' }
        : undefined;
    mount();
    await settle();
    expect(document.querySelector('.error-banner')?.textContent).toBe('Không có quyền đọc /mnt/usb');
    expect(screen.getByText('Thư mục này đang trống.')).toBeTruthy();
  });

  it('applies only the newest of two quick folder changes', async () => {
    window.localStorage.setItem('zephlane-local-path', HOME);
    const harness = mount();
    await settle();

    const pending = new Map<string, () => void>();
    override = (command) => {
      if (command.cmd !== 'list_local_files') return undefined;
      const path = command.args.path as string;
      return new Promise((resolve) => pending.set(path, () => resolve({ ok: listingOf(disk, path) })));
    };
    // A folder opened from the table, then at once a shortcut chip (the table is loading by then).
    fireEvent.click(screen.getByRole('button', { name: 'Ảnh' }));
    expect(screen.getByText('Đang đọc thư mục...')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Màn hình nền' }));

    pending.get(`${HOME}/Desktop`)!();
    await settle();
    pending.get(`${HOME}/Ảnh`)!();
    await settle();

    expect(rowNames()).toEqual(['ghi nhớ.md']);
    expect(crumbLabels().at(-1)).toBe('Desktop');
    expect(screen.getByRole('button', { name: 'Màn hình nền' }).className).toBe('local-root-chip active');
    expect(harness.paths).toEqual([HOME, `${HOME}/Desktop`]);
    expect(window.localStorage.getItem('zephlane-local-path')).toBe(`${HOME}/Desktop`);
  });

  it('opens the folder chosen in the native picker, starting from the current folder', async () => {
    window.localStorage.setItem('zephlane-local-path', HOME);
    override = (command) => (command.cmd === 'shell:dialog_open' ? { ok: `${HOME}/Tài liệu` } : undefined);
    mount();
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'Mở thư mục khác' }));
    await settle();

    expect(shell.commands.find((command) => command.cmd === 'shell:dialog_open')?.args).toEqual({
      directory: true,
      multiple: false,
      title: 'Chọn thư mục trên máy tính',
      defaultPath: HOME,
    });
    expect(rowNames()).toEqual(['hợp đồng.docx']);
  });

  it('keeps the picked folder when the window regains focus while it loads', async () => {
    window.localStorage.setItem('zephlane-local-path', HOME);
    let release: () => void = () => undefined;
    override = (command) => {
      if (command.cmd === 'shell:dialog_open') return { ok: `${HOME}/Tài liệu` };
      if (command.cmd === 'list_local_files' && command.args.path === `${HOME}/Tài liệu`) {
        return new Promise((resolve) => (release = () => resolve({ ok: listingOf(disk, `${HOME}/Tài liệu`) })));
      }
      return undefined;
    };
    mount();
    await settle();
    await elapse(3000); // past the silent refresh's throttle
    fireEvent.click(screen.getByRole('button', { name: 'Mở thư mục khác' }));
    await settle();
    // The picker closes and the window has focus again before the folder's answer.
    fireEvent.focus(window);
    await settle();
    release();
    await settle();

    expect(rowNames()).toEqual(['hợp đồng.docx']);
    expect(screen.queryByText('Đang đọc thư mục...')).toBeNull();
  });

  it('reloads at once with hidden files when asked, clearing the selection', async () => {
    window.localStorage.setItem('zephlane-local-path', HOME);
    mount();
    await settle();
    fireEvent.click(checkbox('ghi chú.txt'));
    fireEvent.click(screen.getByRole('button', { name: 'Hiện tệp ẩn' }));
    await settle();

    expect(listCalls().at(-1)).toEqual({ path: HOME, showHidden: true });
    expect(screen.getByRole('button', { name: 'Ẩn tệp ẩn' }).title).toBe('Ẩn tệp bắt đầu bằng dấu chấm');
    expect((checkbox('ghi chú.txt') as HTMLInputElement).checked).toBe(false);
  });

  it('keeps the view mode and uses it on the next mount', async () => {
    window.localStorage.setItem('zephlane-local-path', HOME);
    mount();
    await settle();
    expect(window.localStorage.getItem('zephlane-local-view-mode')).toBe('list');
    fireEvent.click(screen.getByRole('button', { name: 'Dạng thẻ' }));
    expect(window.localStorage.getItem('zephlane-local-view-mode')).toBe('grid');
    cleanup();

    mount();
    await settle();
    expect(document.querySelectorAll('.drive-grid .drive-card')).toHaveLength(4);
    expect(screen.getByRole('button', { name: 'Mở thư mục Ảnh' })).toBeTruthy();
    expect(screen.getByRole('checkbox', { name: 'Chọn tất cả' })).toBeTruthy();
  });
});

describe('new folder', () => {
  it('creates the trimmed name in the current folder and lists it', async () => {
    window.localStorage.setItem('zephlane-local-path', HOME);
    mount();
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'Tạo thư mục mới trên máy' }));
    const dialog = dialogNamed('Tạo thư mục mới trên máy tính');
    expect(dialog.open).toBe(true);
    expect(document.activeElement?.id).toBe('new-local-folder-input');

    fireEvent.change(within(dialog).getByLabelText('Tên thư mục'), { target: { value: '  Tải về  ' } });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Tạo thư mục' }));
    await settle();

    expect(shell.commands.find((command) => command.cmd === 'create_local_folder')?.args).toEqual({
      parentPath: HOME,
      name: 'Tải về',
    });
    expect(dialog.open).toBe(false);
    expect(dialog.returnValue).toBe('');
    expect(rowNames()).toContain('Tải về');
  });

  it('keeps the dialog open and shows the failure unchanged', async () => {
    window.localStorage.setItem('zephlane-local-path', HOME);
    override = (command) =>
      command.cmd === 'create_local_folder' ? { error: 'Thư mục "Ảnh" đã tồn tại' } : undefined;
    mount();
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'Tạo thư mục mới trên máy' }));
    const dialog = dialogNamed('Tạo thư mục mới trên máy tính');
    fireEvent.change(within(dialog).getByLabelText('Tên thư mục'), { target: { value: 'Ảnh' } });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Tạo thư mục' }));
    await settle();

    expect(dialog.open).toBe(true);
    expect(document.querySelector('.local-browser > .error-banner')?.textContent).toBe('Thư mục "Ảnh" đã tồn tại');
  });
});

describe('hand-offs', () => {
  it('uploads the selected visible entries in visible order, then clears the selection', async () => {
    window.localStorage.setItem('zephlane-local-path', HOME);
    const harness = mount();
    await settle();
    fireEvent.click(checkbox('report.final.pdf'));
    fireEvent.click(checkbox('Ảnh'));
    fireEvent.click(checkbox('ghi chú.txt'));

    // A row's own button uploads that entry alone and keeps the selection.
    fireEvent.click(screen.getByRole('button', { name: 'Upload Tài liệu lên Drive' }));
    await settle();
    expect(harness.uploads).toEqual([[`${HOME}/Tài liệu`]]);
    expect(screen.getByRole('button', { name: /^Upload → Drive/ }).textContent).toBe('Upload → Drive (3)');

    // Filtered out entries stay selected but are not sent.
    fireEvent.change(screen.getByRole('searchbox'), { target: { value: '.' } });
    const header = screen.getByRole('button', { name: /^Upload → Drive/ });
    expect(header.title).toBe('Upload 3 mục vào "Dự án"');
    fireEvent.click(header);
    await settle();
    expect(harness.uploads[1]).toEqual([`${HOME}/ghi chú.txt`, `${HOME}/report.final.pdf`]);
    expect(header.textContent).toBe('Upload → Drive (0)');
    expect(header).toHaveProperty('disabled', true);
  });

  it('sends nothing while the host is busy', async () => {
      window.localStorage.setItem('zephlane-local-path', HOME);
      const harness = mount({ busy: true });
      await settle();
      fireEvent.click(checkbox('Ảnh'));
      fireEvent.click(screen.getByRole('button', { name: /^Upload → Drive/ }));
      fireEvent.click(screen.getByRole('button', { name: 'Upload Ảnh lên Drive' }));
      fireEvent.click(screen.getByRole('button', { name: /^Nén & Up/ }));
      await settle();
      expect(harness.uploads).toEqual([]);
      expect(document.querySelector('dialog[open]')).toBeNull();
  });

  it('hands the zip request over and keeps level and copy choice for the next opening', async () => {
    window.localStorage.setItem('zephlane-local-path', HOME);
    const harness = mount();
    await settle();
    fireEvent.click(checkbox('report.final.pdf'));
    fireEvent.click(checkbox('Ảnh'));
    const zipButton = screen.getByRole('button', { name: /^Nén & Up/ });
    expect(zipButton.title).toBe('Nén 2 mục thành .zip rồi upload vào "Dự án"');
    fireEvent.click(zipButton);

    const dialog = dialogNamed('Nén ZIP & Upload lên Google Drive');
    expect(dialog.open).toBe(true);
    expect(within(dialog).getByText(/^Gom 2 mục đã chọn/).textContent).toBe(
      'Gom 2 mục đã chọn thành 1 tệp .zip và tải thẳng vào thư mục Dự án.',
    );
    const name = within(dialog).getByLabelText('Tên file nén (.zip)') as HTMLInputElement;
    expect(name.value).toBe('lan_2_muc.zip');
    expect(document.activeElement).toBe(name);

    fireEvent.change(name, { target: { value: '   ' } });
    expect(within(dialog).getByRole('button', { name: 'Nén & Upload ngay' })).toHaveProperty('disabled', true);
    fireEvent.change(name, { target: { value: '  Hồ sơ.zip ' } });
    fireEvent.change(within(dialog).getByLabelText('Mức độ nén'), { target: { value: 'store' } });
    expect(dialog.querySelector('.delete-permanent-box')?.textContent).toBe(
      'Giữ lại bản sao .zip trong thư mục máy tính hiện tại (nếu bỏ chọn, app sẽ tự dọn file tạm sau khi upload xong)',
    );
    fireEvent.click(within(dialog).getByRole('checkbox'));
    fireEvent.click(within(dialog).getByRole('button', { name: 'Nén & Upload ngay' }));
    await settle();

    expect(harness.zips).toEqual([
      {
        paths: [`${HOME}/Ảnh`, `${HOME}/report.final.pdf`],
        archiveName: 'Hồ sơ.zip',
        compressionLevel: 'store',
        keepLocalCopy: true,
        localDir: HOME,
      },
    ]);
    expect(dialog.open).toBe(false);
    expect(zipButton.textContent).toBe('Nén & Up (0)');

    fireEvent.click(checkbox('report.final.pdf'));
    fireEvent.click(zipButton);
    expect(dialog.open).toBe(true);
    expect(name.value).toBe('report.final.zip');
    expect((within(dialog).getByLabelText('Mức độ nén') as HTMLSelectElement).value).toBe('store');
    expect((within(dialog).getByRole('checkbox') as HTMLInputElement).checked).toBe(true);
  });

  // What the Drive view's hand-off rejects with, and what the pane's banner then says.
  const HAND_OFF_FAILURES: [string, unknown, string | undefined][] = [
    ['a failure', 'Tên tệp nén không hợp lệ', 'Tên tệp nén không hợp lệ'],
    ["a refusal of the Drive view's ended session", new SessionEnded(), undefined],
  ];

  it.each(HAND_OFF_FAILURES)('keeps the zip dialog open after %s; the pane shows what the row says', async (_case, thrown, shown) => {
    window.localStorage.setItem('zephlane-local-path', HOME);
    mount({
      onCompressAndUpload: async () => {
        throw thrown;
      },
    });
    await settle();
    fireEvent.click(checkbox('Ảnh'));
    fireEvent.click(screen.getByRole('button', { name: /^Nén & Up/ }));
    const dialog = dialogNamed('Nén ZIP & Upload lên Google Drive');
    fireEvent.click(within(dialog).getByRole('button', { name: 'Nén & Upload ngay' }));
    await settle();

    expect(dialog.open).toBe(true);
    expect(document.querySelector('.local-browser > .error-banner')?.textContent).toBe(shown);
    expect((checkbox('Ảnh') as HTMLInputElement).checked).toBe(true);
  });

  it.each(HAND_OFF_FAILURES)('a sync that ends in %s; the pane shows what the row says', async (_case, thrown, shown) => {
    window.localStorage.setItem('zephlane-local-path', HOME);
    mount({
      onSyncFolder: async () => {
        throw thrown;
      },
    });
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'Đồng bộ' }));
    await settle();
    expect(document.querySelector('.local-browser > .error-banner')?.textContent).toBe(shown);
    expect(screen.getByRole('button', { name: 'Đồng bộ' })).toHaveProperty('disabled', false);
  });

  it.each<[string, Partial<LocalBrowserProps>, boolean, string]>([
    ['a writable Drive folder', {}, false, 'Đồng bộ 1 chiều thư mục hiện tại vào "Dự án" (chỉ upload tệp mới/thay đổi)'],
    ['a folder that takes no sync', { canSyncToDrive: false }, true, 'Hãy mở 1 thư mục trong My Drive hoặc Bộ nhớ dùng chung để đồng bộ'],
  ])('sync with %s', async (_case, fields, disabled, title) => {
    window.localStorage.setItem('zephlane-local-path', HOME);
    const synced: string[] = [];
    mount({ ...fields, onSyncFolder: async (path) => void synced.push(path) });
    await settle();
    const button = screen.getByRole('button', { name: 'Đồng bộ' });
    expect(button.title).toBe(title);
    expect(button).toHaveProperty('disabled', disabled);
    fireEvent.click(button);
    await settle();
    expect(synced).toEqual(disabled ? [] : [HOME]);
  });
});

describe('background refresh', () => {
  const addFile = (name: string) => {
    disk[HOME] = [...disk[HOME], entry(HOME, name, false, 1 << 20)];
  };

  it('refreshes silently on its interval, but not while hidden or busy', async () => {
    window.localStorage.setItem('zephlane-local-path', HOME);
    const harness = mount();
    await settle();
    fireEvent.click(checkbox('Ảnh'));
    fireEvent.click(checkbox('ghi chú.txt'));

    // Unchanged: the screen and the selection stay, the host is not told again.
    await elapse(5000);
    expect(listCalls().at(-1)).toEqual({ path: HOME, showHidden: false });
    expect(harness.paths).toEqual([HOME]);
    expect((checkbox('Ảnh') as HTMLInputElement).checked).toBe(true);

    addFile('mới.mov');
    hidden = true;
    await elapse(15000);
    expect(rowNames()).not.toContain('mới.mov');

    hidden = false;
    harness.rerender({ busy: true });
    await elapse(15000);
    expect(rowNames()).not.toContain('mới.mov');

    // A file removed elsewhere as well: the selection keeps what is still listed.
    disk[HOME] = disk[HOME].filter((item) => item.name !== 'ghi chú.txt');
    harness.rerender({ busy: false });
    await elapse(5000);
    expect(rowNames()).toEqual(['Ảnh', 'Tài liệu', 'mới.mov', 'report.final.pdf']);
    expect((checkbox('Ảnh') as HTMLInputElement).checked).toBe(true);
    expect(screen.getByRole('button', { name: /^Upload → Drive/ }).textContent).toBe('Upload → Drive (1)');
    expect(harness.paths).toEqual([HOME, HOME]);
    expect(document.querySelector('.error-banner')).toBeNull();
  });

  it('never shows a failure of a silent refresh', async () => {
    window.localStorage.setItem('zephlane-local-path', HOME);
    mount();
    await settle();
    override = (command) => (command.cmd === 'list_local_files' ? { error: 'Ổ đĩa đã bị rút ra' } : undefined);
    await elapse(5000);
    expect(document.querySelector('.error-banner')).toBeNull();
    expect(rowNames()).toHaveLength(4);
  });

  it('refreshes on the tab coming back, unless left again first, and not while a dialog is open', async () => {
    window.localStorage.setItem('zephlane-local-path', HOME);
    const harness = mount({ isActive: false });
    await settle();
    addFile('một.mp4');
    await elapse(12000);
    expect(rowNames()).not.toContain('một.mp4');

    harness.rerender({ isActive: true });
    await elapse(100);
    harness.rerender({ isActive: false });
    await elapse(1000);
    expect(rowNames()).not.toContain('một.mp4');

    harness.rerender({ isActive: true });
    await elapse(149);
    expect(rowNames()).not.toContain('một.mp4');
    await elapse(1);
    expect(rowNames()).toContain('một.mp4');

    addFile('hai.mp4');
    fireEvent.click(screen.getByRole('button', { name: 'Tạo thư mục mới trên máy' }));
    await elapse(15000);
    act(() => void window.dispatchEvent(new Event('focus')));
    await settle();
    expect(rowNames()).not.toContain('hai.mp4');

    act(() => dialogNamed('Tạo thư mục mới trên máy tính').close());
    act(() => void window.dispatchEvent(new Event('focus')));
    await settle();
    expect(rowNames()).toContain('hai.mp4');
  });

  it('reloads once a burst of finished downloads is over, and after a zip kept a copy here', async () => {
    window.localStorage.setItem('zephlane-local-path', HOME);
    mount({ isActive: false });
    await settle();
    const dispatch = (event: string, payload: unknown) =>
      act(() => window.__ZEPHLANE_DISPATCH__!({ event, payload }));

    addFile('tải về.mp4');
    dispatch('transfer:update', transferTask({ direction: 'download', status: 'completed' }));
    await elapse(400);
    dispatch('transfer:update', transferTask({ direction: 'download', status: 'completed' }));
    await elapse(599);
    expect(rowNames()).not.toContain('tải về.mp4');
    await elapse(1);
    expect(rowNames()).toContain('tải về.mp4');

    addFile('lưu trữ.zip');
    dispatch('transfer:update', transferTask({ direction: 'upload', status: 'completed' }));
    const zip = {
      jobId: 'j',
      archiveName: 'lưu trữ.zip',
      status: 'completed',
      processedBytes: 1,
      totalBytes: 1,
      currentFile: null,
      filesDone: 1,
      totalFiles: 1,
      error: null,
    };
    dispatch('zip:progress', { ...zip, keepLocalCopy: false, localDir: HOME });
    dispatch('zip:progress', { ...zip, keepLocalCopy: true, localDir: '/tmp' });
    dispatch('zip:progress', { ...zip, status: 'compressing', keepLocalCopy: true, localDir: HOME });
    await elapse(1000);
    expect(rowNames()).not.toContain('lưu trữ.zip');
    dispatch('zip:progress', { ...zip, keepLocalCopy: true, localDir: HOME });
    await settle();
    expect(rowNames()).toContain('lưu trữ.zip');
  });
});

describe('a folder of a hundred thousand entries', () => {
  // jsdom does no layout: the table's scroll container gets a 600 px viewport.
  const saved = {
    scrollHeight: Object.getOwnPropertyDescriptor(Element.prototype, 'scrollHeight'),
    clientHeight: Object.getOwnPropertyDescriptor(Element.prototype, 'clientHeight'),
  };
  beforeAll(() => {
    Object.defineProperty(Element.prototype, 'scrollHeight', {
      configurable: true,
      get(this: Element) {
        return this.classList.contains('pane-table-wrap') ? 30 * this.querySelectorAll('tbody tr').length : 0;
      },
    });
    Object.defineProperty(Element.prototype, 'clientHeight', {
      configurable: true,
      get(this: Element) {
        return this.classList.contains('pane-table-wrap') ? 600 : 0;
      },
    });
  });
  afterAll(() => {
    Object.defineProperty(Element.prototype, 'scrollHeight', saved.scrollHeight!);
    Object.defineProperty(Element.prototype, 'clientHeight', saved.clientHeight!);
  });

  it('renders a window of the sorted rows that follows the scroll, and filters the whole folder', async () => {
    const big = `${HOME}/Lớn`;
    // Listed in reverse, so the first rows only come out right when the whole folder is sorted.
    disk[big] = Array.from({ length: 100_000 }, (_, i) => entry(big, `ảnh ${100_000 - i}.jpg`, false, i));
    window.localStorage.setItem('zephlane-local-path', big);
    mount();
    await settle();

    expect(screen.getByText('100000 mục')).toBeTruthy();
    const spacers = () =>
      [...document.querySelectorAll<HTMLTableCellElement>('.window-spacer td')].map((cell) => parseFloat(cell.style.height));
    const top = rowNames();
    expect(top[0]).toBe('ảnh 1.jpg');
    expect(top.length).toBeLessThan(80);
    // The spacer below stands for every row not rendered, so the scroll bar is the whole folder's;
    // the one above stays in place at 0 px.
    expect(spacers()).toEqual([0, (100_000 - top.length) * 39]);

    const wrap = document.querySelector('.pane-table-wrap')!;
    wrap.scrollTop = 50_000 * 39;
    fireEvent.scroll(wrap);
    await elapse(50);
    const middle = rowNames();
    expect(middle).toContain('ảnh 50001.jpg');
    expect(middle.length).toBeLessThan(80);
    const [above, below] = spacers();
    expect(above + below + middle.length * 39).toBe(100_000 * 39);

    fireEvent.change(screen.getByRole('searchbox'), { target: { value: 'ảnh 99999' } });
    expect(rowNames()).toEqual(['ảnh 99999.jpg']);
    // Select all takes every visible entry of the folder, not only the rendered rows.
    fireEvent.change(screen.getByRole('searchbox'), { target: { value: '' } });
    fireEvent.click(screen.getByRole('checkbox', { name: 'Chọn tất cả tệp máy tính' }));
    expect(screen.getByRole('button', { name: /^Upload → Drive/ }).textContent).toBe('Upload → Drive (100000)');
  }, 30_000);
});
