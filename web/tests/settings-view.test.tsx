import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { AppSettings, AuthStatus } from '../src/lib/types';
import { defaultBrandConfig, type BrandConfig } from '../src/views/sidebar/brand';
import { SettingsView } from '../src/views/settings/SettingsView';
import type { UpdaterState } from '../src/views/update/useUpdater';
import { installNativeShell, type NativeShell, type PostedCommand } from './nativeShell';
import { appSettings, authStatus } from './records';

let shell: NativeShell | null = null;

afterEach(() => {
  cleanup();
  shell?.uninstall();
  shell = null;
  vi.useRealTimers();
});

const settings = appSettings();

const auth = authStatus({ authenticated: true, userEmail: 'an@example.vn', userName: 'An' });

function idleUpdater(): UpdaterState {
  return {
    currentVersion: '0.2.1',
    updateHost: 'updates.zephlane.app',
    status: 'idle',
    availableVersion: null,
    releaseNotes: null,
    releaseDate: null,
    progressPct: 0,
    error: null,
    dismissed: false,
    modalOpen: false,
    checkForUpdates: vi.fn(() => Promise.resolve()),
    installUpdate: vi.fn(() => Promise.resolve()),
    dismissBanner: vi.fn(),
    openModal: vi.fn(),
    closeModal: vi.fn(),
  };
}

/** Clamps as the back end does for the values these tests send out of range. */
function clamp(sent: AppSettings): AppSettings {
  return {
    ...sent,
    downloadStreams: Math.min(16, Math.max(1, sent.downloadStreams)),
    uploadChunkMb: Math.min(256, sent.uploadChunkMb),
  };
}

/** Answers `update_settings` with the clamped settings and the folder dialog with `folder`. */
function backEnd(folder: unknown = null) {
  return ({ cmd, args }: PostedCommand) => {
    if (cmd === 'update_settings') return { ok: clamp(args.settings as AppSettings) };
    if (cmd === 'shell:dialog_open') return folder;
    return { error: `Command ${cmd} not found` };
  };
}

/** What the root holds for the view: the settings and brand it hands down and replaces on callbacks. */
const root = {
  settingsUpdates: [] as AppSettings[],
  brandChanges: [] as BrandConfig[],
  setSettings: (_next: AppSettings) => {},
};

function Host(props: { initial: AppSettings; auth?: AuthStatus; updater?: UpdaterState; onOpenSetup?: () => void }) {
  const [current, setCurrent] = useState(props.initial);
  const [brand, setBrand] = useState(defaultBrandConfig);
  root.setSettings = setCurrent;
  return (
    <SettingsView
      settings={current}
      auth={props.auth ?? auth}
      updater={props.updater ?? idleUpdater()}
      brand={brand}
      onBrandChange={(next) => {
        root.brandChanges.push(next);
        setBrand(next);
      }}
      themePreference="system"
      systemTheme="dark"
      resolvedTheme="dark"
      palette="default"
      customBg="#eef4fb"
      accentPreset="auto"
      customAccent="#0369a1"
      onThemeChange={() => {}}
      onPaletteChange={() => {}}
      onCustomBgChange={() => {}}
      onAccentPresetChange={() => {}}
      onCustomAccentChange={() => {}}
      onSettingsUpdated={(saved) => {
        root.settingsUpdates.push(saved);
        setCurrent(saved);
      }}
      onOpenSetup={props.onOpenSetup ?? (() => {})}
    />
  );
}

function renderView(initial: AppSettings = settings, extra: Omit<Parameters<typeof Host>[0], 'initial'> = {}) {
  root.settingsUpdates = [];
  root.brandChanges = [];
  return render(<Host initial={initial} {...extra} />);
}

const saveButton = () => screen.getByRole('button', { name: 'Lưu cấu hình' });
const sentSettings = () =>
  shell!.commands.filter((c) => c.cmd === 'update_settings').map((c) => c.args.settings as AppSettings);
const input = (id: string) => document.getElementById(id) as HTMLInputElement;

async function save() {
  fireEvent.click(saveButton());
  await screen.findByText('Đã lưu và áp dụng cấu hình Ziror!');
}

describe('engine settings', () => {
  it.each([
    ['an emptied field', '', 0, ''],
    ['a negative number', '-3', 0, '-3'],
    ['a fractional number', '2.5', 2.5, '2.5'],
    ['a whole number', '40', 40, '40'],
  ])('speed limit from %s', async (_case, typed, stored, shown) => {
    shell = installNativeShell(backEnd());
    renderView({ ...settings, speedLimitMbps: 15 });
    fireEvent.change(input('s-speed-limit'), { target: { value: typed } });
    expect(input('s-speed-limit').value).toBe(shown);
    await save();
    expect(sentSettings()).toEqual([{ ...settings, speedLimitMbps: stored }]);
    expect(root.settingsUpdates.map((s) => s.speedLimitMbps)).toEqual([stored]);
  });

  it('sends the edited copy in one step and takes the clamped answer into the form and the root', async () => {
    shell = installNativeShell(backEnd());
    // Values from an older configuration that the back end no longer accepts.
    renderView({ ...settings, downloadStreams: 40, uploadChunkMb: 512 });
    fireEvent.change(input('s-conc-dl'), { target: { value: '12' } });
    fireEvent.click(screen.getByText('Ưu tiên HTTP/3 (QUIC)'));
    fireEvent.click(screen.getByText('Bỏ qua file trùng lặp (MD5)'));

    await save();
    const edits = { maxConcurrentDownloads: 12, enableHttp3: true, skipDuplicatesMd5: false };
    expect(sentSettings()).toEqual([{ ...settings, ...edits, downloadStreams: 40, uploadChunkMb: 512 }]);
    expect(root.settingsUpdates).toEqual([{ ...settings, ...edits, downloadStreams: 16, uploadChunkMb: 256 }]);
    expect(screen.getByText('16 luồng')).toBeTruthy();
    expect(screen.getByText('256 MB')).toBeTruthy();
    expect(screen.getByText('12 file')).toBeTruthy();
  });

  it('shows a rejection as worded, keeps the edits, and clears the text on the next save', async () => {
    const rejection = 'Lỗi cơ sở dữ liệu: database is locked';
    let fail = true;
    shell = installNativeShell((command) => (fail ? { error: rejection } : backEnd()(command)));
    renderView();
    fireEvent.change(input('s-dl-dir'), { target: { value: '  /mnt/Ổ ngoài ' } });
    fireEvent.click(saveButton());

    expect((await screen.findByRole('alert')).textContent).toBe(rejection);
    expect(input('s-dl-dir').value).toBe('  /mnt/Ổ ngoài ');
    expect(root.settingsUpdates).toEqual([]);
    expect((saveButton() as HTMLButtonElement).disabled).toBe(false);

    fail = false;
    await save();
    expect(screen.queryByRole('alert')).toBeNull();
    expect(sentSettings().at(-1)?.downloadDir).toBe('  /mnt/Ổ ngoài ');
  });

  it('runs one save for two quick submits and disables the button meanwhile', async () => {
    let answer: (reply: unknown) => void = () => {};
    shell = installNativeShell(() => new Promise((resolve) => (answer = resolve)));
    const { container } = renderView();
    const form = container.querySelector('form')!;
    fireEvent.submit(form);
    fireEvent.submit(form);
    const busy = screen.getByRole('button', { name: 'Đang lưu...' }) as HTMLButtonElement;
    expect(busy.disabled).toBe(true);
    expect(shell.commands.map((c) => c.cmd)).toEqual(['update_settings']);

    await act(async () => answer({ ok: settings }));
    expect(await screen.findByText('Đã lưu và áp dụng cấu hình Ziror!')).toBeTruthy();
    expect(shell.commands.map((c) => c.cmd)).toEqual(['update_settings']);
  });

  it('removes the success text 2500 ms after the last save', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    shell = installNativeShell(backEnd());
    renderView();
    const success = () => screen.queryByText('Đã lưu và áp dụng cấu hình Ziror!');

    fireEvent.click(saveButton());
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(success()).not.toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(2000));
    // A second save restarts the 2500 ms.
    fireEvent.click(saveButton());
    await act(() => vi.advanceTimersByTimeAsync(2000));
    expect(success()).not.toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(500));
    expect(success()).toBeNull();
  });

  it('puts a chosen folder into the edit copy only; new settings from the root drop it', async () => {
    shell = installNativeShell(backEnd({ ok: '/home/an/Phim' }));
    renderView();
    fireEvent.click(screen.getByRole('button', { name: 'Chọn' }));
    await vi.waitFor(() => expect(input('s-dl-dir').value).toBe('/home/an/Phim'));
    expect(shell.commands).toEqual([
      { cmd: 'shell:dialog_open', args: { directory: true, multiple: false, defaultPath: '/home/an/Tải về' } },
    ]);

    // A quick control of the transfers view saved meanwhile.
    act(() => root.setSettings({ ...settings, keepAwake: false }));
    expect(input('s-dl-dir').value).toBe('/home/an/Tải về');
  });

  it('shows a failing folder dialog as the error text', async () => {
    shell = installNativeShell(backEnd({ error: 'Không mở được hộp thoại chọn thư mục' }));
    renderView({ ...settings, downloadDir: '' });
    fireEvent.click(screen.getByRole('button', { name: 'Chọn' }));
    expect((await screen.findByRole('alert')).textContent).toBe('Không mở được hộp thoại chọn thư mục');
    expect(shell.commands[0].args).toEqual({ directory: true, multiple: false });
  });
});

describe('brand editor', () => {
  it('changes one field per keystroke, labels the tab buttons with the shown texts, and resets to the defaults', () => {
    shell = installNativeShell(backEnd());
    renderView();
    fireEvent.click(screen.getByRole('tab', { name: 'Giao diện & Màu sắc' }));
    const card = screen.getByText('Tùy chỉnh tên ứng dụng & các tab').closest('section')!;
    const reset = () => within(card).getByRole('button', { name: 'Mặc định' }) as HTMLButtonElement;
    expect(reset().disabled).toBe(true);

    const group = screen.getByRole('group', { name: 'Chọn tab chức năng để đổi tên' });
    fireEvent.click(within(group).getByRole('button', { name: 'Upload File' }));
    fireEvent.change(screen.getByLabelText('Tên tab trên thanh bên'), { target: { value: '  ' } });
    const expected = defaultBrandConfig();
    expected.tabs.drive.nav = '  ';
    expect(root.brandChanges).toEqual([expected]);
    // Stored as typed, shown with the default.
    expect(within(group).getAllByRole('button').map((b) => b.textContent)).toEqual([
      'Trang chủ',
      'Upload File',
      'Google Drive',
      'Cài đặt hệ thống',
    ]);
    expect((screen.getByLabelText('Tên tab trên thanh bên') as HTMLInputElement).value).toBe('  ');
    expect(reset().disabled).toBe(false);

    fireEvent.click(reset());
    expect(root.brandChanges.at(-1)).toEqual(defaultBrandConfig());
    expect(reset().disabled).toBe(true);
    // The brand never goes through the settings command.
    expect(shell.commands).toEqual([]);
  });
});

describe('system tab', () => {
  it.each([
    [{ hasBuiltinOauth: true, usingCustomOauth: false }, 'Đang dùng Google OAuth Client tích hợp sẵn của Zephlane.', 'Google OAuth (Tích hợp)'],
    [{ hasBuiltinOauth: true, usingCustomOauth: true }, 'Quản lý Google OAuth Client ID / Secret tùy chỉnh.', 'Cấu hình OAuth'],
    [{ hasBuiltinOauth: false, usingCustomOauth: false }, 'Quản lý Google OAuth Client ID / Secret tùy chỉnh.', 'Cấu hình OAuth'],
  ])('OAuth entry for %o', (flags, description, button) => {
    const onOpenSetup = vi.fn();
    const updater = idleUpdater();
    renderView(settings, { auth: { ...auth, ...flags }, updater, onOpenSetup });
    fireEvent.click(screen.getByRole('tab', { name: 'Hệ thống & Cập nhật' }));

    expect(screen.getByText(description)).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: button }));
    expect(onOpenSetup).toHaveBeenCalled();

    expect(screen.getByText('Cập nhật phần mềm (v0.2.1)')).toBeTruthy();
    expect(screen.getByText('Tự động kiểm tra cập nhật từ updates.zephlane.app.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Kiểm tra cập nhật' }));
    expect(updater.checkForUpdates).toHaveBeenCalledWith(true);
  });
});

describe('update card', () => {
  const NOTES = 'feat: đồng bộ thư mục; - sửa lỗi tải';

  it.each<[Partial<UpdaterState>, string, string[], string[] | null]>([
    [{ updateHost: 'cap-nhat.example.vn' }, 'Tự động kiểm tra cập nhật từ cap-nhat.example.vn.', ['Kiểm tra cập nhật'], null],
    [{ status: 'checking' }, 'Đang kiểm tra phiên bản mới...', ['Kiểm tra cập nhật'], null],
    [{ status: 'up-to-date' }, 'Bạn đang sử dụng phiên bản mới nhất.', ['Kiểm tra cập nhật'], null],
    [
      { status: 'available', availableVersion: '0.3.0', releaseNotes: NOTES },
      'Đã có phiên bản mới v0.3.0.',
      ['Kiểm tra cập nhật', 'Xem chi tiết', 'Cập nhật ngay'],
      ['Đồng bộ thư mục', 'Sửa lỗi tải'],
    ],
    [
      { status: 'downloading', availableVersion: '0.3.0', progressPct: 12 },
      'Đang tải bản cập nhật... 12%',
      ['Kiểm tra cập nhật'],
      ['Nâng cấp hiệu năng truyền tải đa luồng và độ ổn định toàn ứng dụng.'],
    ],
    [{ status: 'installing', availableVersion: '0.3.0', releaseNotes: 'x' }, 'Đang cài đặt bản cập nhật và khởi động lại...', ['Kiểm tra cập nhật'], ['X']],
    [{ status: 'error', availableVersion: '0.3.0', error: 'Hết giờ' }, 'Không thể kiểm tra cập nhật: Hết giờ', ['Kiểm tra cập nhật'], null],
  ])('%o', (state, line, buttons, notes) => {
    const updater = { ...idleUpdater(), ...state };
    const { container } = renderView(settings, { updater });
    fireEvent.click(screen.getByRole('tab', { name: 'Hệ thống & Cập nhật' }));
    const box = container.querySelector<HTMLElement>('.settings-update-box')!;
    expect(box.querySelector('.settings-update-status')!.textContent).toBe(line);
    expect(within(box).getAllByRole('button').map((button) => button.textContent)).toEqual(buttons);
    const check = within(box).getByRole('button', { name: 'Kiểm tra cập nhật' }) as HTMLButtonElement;
    expect(check.disabled).toBe(['checking', 'downloading', 'installing'].includes(updater.status));
    const items = box.querySelectorAll('.settings-update-notes li');
    expect(items.length === 0 ? null : Array.from(items, (item) => item.textContent)).toEqual(notes);
    if (updater.status === 'available') {
      fireEvent.click(within(box).getByRole('button', { name: 'Cập nhật ngay' }));
      fireEvent.click(within(box).getByRole('button', { name: 'Xem chi tiết' }));
      expect(updater.installUpdate).toHaveBeenCalledOnce();
      expect(updater.openModal).toHaveBeenCalledOnce();
    }
  });
});
