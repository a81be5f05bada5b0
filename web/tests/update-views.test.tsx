// The update dialog, the title-bar pill and the banner: the real `useUpdater` against a scripted
// shell for the flow, and fixed updater states for what each status shows.
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { StrictMode } from 'react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { UpdateModal } from '../src/views/update/UpdateModal';
import { UpdateBanner, UpdatePill } from '../src/views/update/UpdateNotices';
import { useUpdater, type UpdaterState } from '../src/views/update/useUpdater';
import { installDialogPlatform } from './dialogPlatform';
import { installNativeShell, type NativeShell, type PostedCommand } from './nativeShell';

let shell: NativeShell | null = null;
const settle = () => act(() => new Promise<void>((resolve) => setTimeout(resolve, 0)));

beforeAll(installDialogPlatform);
afterEach(() => {
  cleanup();
  shell?.uninstall();
  shell = null;
});

const NOTES = 'feat(ui): giao diện mới\n- sửa lỗi tải lại\nperf: nhanh hơn 2 lần';

function Frame() {
  const updater = useUpdater();
  return (
    <>
      <button type="button" onClick={() => void updater.checkForUpdates(true)}>
        kiểm tra
      </button>
      <UpdatePill updater={updater} />
      <UpdateBanner updater={updater} />
      <UpdateModal updater={updater} />
    </>
  );
}

/** The shell finds 0.3.0 and leaves the install pending until `finishInstall` is called. */
async function renderFound(): Promise<{ dialog: HTMLDialogElement; finishInstall: (reply: unknown) => void }> {
  let finish: (reply: unknown) => void = () => undefined;
  shell = installNativeShell(({ cmd }: PostedCommand) => {
    switch (cmd) {
      case 'shell:app_version':
        return { ok: '0.2.1' };
      case 'shell:updater_check':
        return { ok: { version: '0.3.0', currentVersion: '0.2.1', date: 'không rõ', notes: NOTES } };
      case 'shell:updater_install':
        return new Promise((resolve) => {
          finish = resolve;
        });
      default:
        return { ok: null };
    }
  });
  const { container } = render(
    <StrictMode>
      <Frame />
    </StrictMode>,
  );
  await settle();
  fireEvent.click(screen.getByRole('button', { name: 'kiểm tra' }));
  await settle();
  const dialog = container.querySelector<HTMLDialogElement>('dialog.update-dialog')!;
  dialog.getBoundingClientRect = () => new DOMRect(100, 100, 200, 100);
  return { dialog, finishInstall: (reply) => finish(reply) };
}

function pressBackdrop(dialog: HTMLDialogElement): void {
  fireEvent.pointerDown(dialog, { clientX: 20, clientY: 150 });
  fireEvent.pointerUp(dialog, { clientX: 20, clientY: 150 });
}

function pressEscape(dialog: HTMLDialogElement): boolean {
  const cancel = new Event('cancel', { cancelable: true });
  dialog.dispatchEvent(cancel);
  // The engine closes the dialog unless the cancel was refused.
  if (!cancel.defaultPrevented) dialog.close();
  return cancel.defaultPrevented;
}

const banner = () => document.querySelector('section.update-banner');
const pill = () => document.querySelector<HTMLButtonElement>('.topbar-update-pill');

describe('UpdateModal with the page updater', () => {
  it('presents the version and its changes, with no date pill for a date that does not parse', async () => {
    const { dialog } = await renderFound();
    expect(dialog.open).toBe(true);
    expect(within(dialog).getByRole('heading').textContent).toBe('Có bản cập nhật Zephlane mới');
    expect(Array.from(dialog.querySelectorAll('.update-version-pill'), (e) => e.textContent)).toEqual(['v0.2.1', 'v0.3.0']);
    expect(dialog.querySelector('.update-version-date')).toBeNull();
    expect(Array.from(dialog.querySelectorAll('.update-change-list li'), (e) => e.textContent)).toEqual([
      'Giao diện mới',
      'Sửa lỗi tải lại',
      'Nhanh hơn 2 lần',
    ]);
    expect(dialog.getAttribute('closedby')).toBe('any');
    // The banner waits while the dialog is open; the pill is there.
    expect(banner()).toBeNull();
    expect(pill()!.textContent).toBe('Bản mới v0.3.0');
    expect(pill()!.title).toBe('Xem tính năng mới & cập nhật Zephlane');
  });

  it('cannot be closed while downloading; after a failure it offers a retry and closes again', async () => {
    const { dialog, finishInstall } = await renderFound();
    fireEvent.click(within(dialog).getByRole('button', { name: 'Cập nhật & Khởi động lại' }));
    await settle();
    act(() => window.__ZEPHLANE_DISPATCH__!({ event: 'shell:update-progress', payload: { kind: 'started', total: 200 } }));
    act(() => window.__ZEPHLANE_DISPATCH__!({ event: 'shell:update-progress', payload: { kind: 'chunk', bytes: 85 } }));

    const primary = dialog.querySelector<HTMLButtonElement>('.update-dialog-actions .btn-primary')!;
    expect(primary.textContent).toBe('Đang tải (43%)');
    expect(primary.disabled).toBe(true);
    expect(dialog.querySelector('.update-progress-box')!.textContent).toBe('Đang tải gói cập nhật...43%');
    expect(pill()!.textContent).toBe('Đang tải 43%');

    expect(pressEscape(dialog)).toBe(true);
    pressBackdrop(dialog);
    expect(dialog.open).toBe(true);
    expect(dialog.hasAttribute('closedby')).toBe(false);
    expect(within(dialog).queryByRole('button', { name: 'Đóng thông báo cập nhật' })).toBeNull();
    expect(within(dialog).queryByRole('button', { name: 'Để sau' })).toBeNull();

    act(() => window.__ZEPHLANE_DISPATCH__!({ event: 'shell:update-progress', payload: { kind: 'finished' } }));
    expect(primary.textContent).toBe('Đang cài đặt...');
    expect(dialog.querySelector('.update-progress-box')!.textContent).toBe('Đang cài đặt và chuẩn bị khởi động lại...100%');

    finishInstall({ error: 'Chữ ký gói cập nhật không hợp lệ' });
    await settle();
    expect(within(dialog).getByRole('alert').textContent).toBe('Không thể cập nhật tự động: Chữ ký gói cập nhật không hợp lệ');
    expect(primary.textContent).toBe('Thử cập nhật lại');
    expect(primary.disabled).toBe(false);
    expect(dialog.getAttribute('closedby')).toBe('any');

    pressBackdrop(dialog);
    await settle();
    expect(dialog.open).toBe(false);
    expect(shell!.commands.filter((c) => c.cmd === 'shell:restart')).toEqual([]);
  });

  it.each([
    ['the close button', (dialog: HTMLDialogElement) => fireEvent.click(within(dialog).getByRole('button', { name: 'Đóng thông báo cập nhật' }))],
    ['"Để sau"', (dialog: HTMLDialogElement) => fireEvent.click(within(dialog).getByRole('button', { name: 'Để sau' }))],
    ['Escape', (dialog: HTMLDialogElement) => void pressEscape(dialog)],
  ])('closing with %s leaves the banner, which the pill or "Xem chi tiết" reopens', async (_case, close) => {
    const { dialog } = await renderFound();
    close(dialog);
    await settle();
    expect(dialog.open).toBe(false);
    expect(dialog.returnValue).toBe('');
    expect(banner()!.querySelector('strong')!.textContent).toBe('Có phiên bản Zephlane mới: v0.3.0');
    expect(banner()!.querySelector('.field-desc')!.textContent).toBe('Giao diện mới • Sửa lỗi tải lại');

    fireEvent.click(within(banner() as HTMLElement).getByRole('button', { name: 'Xem chi tiết' }));
    await settle();
    expect(dialog.open).toBe(true);
    fireEvent.click(within(dialog).getByRole('button', { name: 'Để sau' }));
    await settle();
    fireEvent.click(within(banner() as HTMLElement).getByRole('button', { name: 'Để sau' }));
    expect(banner()).toBeNull();
    fireEvent.click(pill()!);
    await settle();
    expect(dialog.open).toBe(true);
  });
});

function fixedUpdater(overrides: Partial<UpdaterState>): UpdaterState {
  return {
    currentVersion: '0.2.1',
    updateHost: 'updates.zephlane.app',
    status: 'available',
    availableVersion: '0.3.0',
    releaseNotes: null,
    releaseDate: null,
    progressPct: 0,
    error: null,
    dismissed: false,
    modalOpen: true,
    checkForUpdates: vi.fn(() => Promise.resolve()),
    installUpdate: vi.fn(() => Promise.resolve()),
    dismissBanner: vi.fn(),
    openModal: vi.fn(),
    closeModal: vi.fn(),
    ...overrides,
  };
}

describe('what each status shows', () => {
  it.each<[Partial<UpdaterState>, string, boolean, string | null]>([
    [{}, 'Cập nhật & Khởi động lại', false, null],
    [{ status: 'downloading', progressPct: 7 }, 'Đang tải (7%)', true, null],
    [{ status: 'installing', progressPct: 100 }, 'Đang cài đặt...', true, null],
    [{ status: 'error', error: 'Hết dung lượng' }, 'Thử cập nhật lại', false, 'Không thể cập nhật tự động: Hết dung lượng'],
    [{ status: 'error', error: null }, 'Thử cập nhật lại', false, null],
  ])('dialog for %o', (state, label, disabled, alert) => {
    const updater = fixedUpdater(state);
    const { container } = render(<UpdateModal updater={updater} />);
    const primary = container.querySelector<HTMLButtonElement>('.update-dialog-actions .btn-primary')!;
    expect(primary.textContent).toBe(label);
    expect(primary.disabled).toBe(disabled);
    expect(screen.queryByRole('alert')?.textContent ?? null).toBe(alert);
    fireEvent.click(primary);
    expect(updater.installUpdate).toHaveBeenCalledTimes(disabled ? 0 : 1);
  });

  it('shows the release date when it parses, and the default line without notes', () => {
    const { container } = render(<UpdateModal updater={fixedUpdater({ releaseDate: '2026-12-14T12:00:00Z' })} />);
    expect(container.querySelector('.update-version-date')!.textContent).toMatch(/^• .*14 thg 12, 2026/);
    expect(Array.from(container.querySelectorAll('.update-change-list li'), (e) => e.textContent)).toEqual([
      'Nâng cấp hiệu năng truyền tải đa luồng và độ ổn định toàn ứng dụng.',
    ]);
  });

  it.each<[Partial<UpdaterState>, string | null, string | null]>([
    [{ status: 'idle' }, null, null],
    [{ status: 'checking' }, null, null],
    [{ status: 'up-to-date', availableVersion: null }, null, null],
    [{ status: 'error', error: 'x' }, null, null],
    [{ status: 'available', modalOpen: false }, 'Bản mới v0.3.0', 'Nâng cấp hiệu năng truyền tải đa luồng và độ ổn định toàn ứng dụng.'],
    [{ status: 'available', modalOpen: false, dismissed: true }, 'Bản mới v0.3.0', null],
    [{ status: 'available', modalOpen: true }, 'Bản mới v0.3.0', null],
    [{ status: 'available', availableVersion: null, modalOpen: false }, null, 'Nâng cấp hiệu năng truyền tải đa luồng và độ ổn định toàn ứng dụng.'],
    [{ status: 'downloading', progressPct: 64, modalOpen: false }, 'Đang tải 64%', 'Đang tải bản cập nhật... 64%'],
    [{ status: 'installing', progressPct: 100, modalOpen: false }, 'Đang cài đặt...', 'Đang cài đặt bản cập nhật và khởi động lại...'],
  ])('pill and banner for %o', (state, pillText, bannerText) => {
    render(
      <>
        <UpdatePill updater={fixedUpdater(state)} />
        <UpdateBanner updater={fixedUpdater(state)} />
      </>,
    );
    expect(pill()?.textContent ?? null).toBe(pillText);
    expect(banner()?.querySelector('.field-desc')!.textContent ?? null).toBe(bannerText);
    if (banner() === null) return;
    const bar = banner()!.querySelector<HTMLElement>('.update-progress-bar');
    const running = state.status === 'downloading' || state.status === 'installing';
    expect(bar?.style.width ?? null).toBe(running ? `${state.progressPct}%` : null);
    // Its buttons only while the update waits.
    expect(within(banner() as HTMLElement).queryAllByRole('button').map((b) => b.textContent)).toEqual(
      running ? [] : ['Xem chi tiết', 'Để sau', 'Cập nhật & Khởi động lại'],
    );
  });
});
