import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { AuthStatus, TransferStats } from '../src/lib/types';
import { DEFAULT_BRAND_CONFIG, type BrandConfig } from '../src/views/sidebar/brand';
import { Sidebar, type SidebarProps } from '../src/views/sidebar/Sidebar';

afterEach(cleanup);

const stats: TransferStats = {
  totalUploadBps: 1_179_648,
  totalDownloadBps: 512,
  activeUploads: 2,
  activeDownloads: 1,
  queuedCount: 0,
  http3Enabled: true,
  timestampMs: 0,
};

const signedIn: AuthStatus = {
  configured: true,
  authenticated: true,
  hasBuiltinOauth: true,
  usingCustomOauth: false,
  clientIdPreview: null,
  userEmail: 'Lan.Nguyen@Gmail.com',
  userName: 'Nguyễn Thị Lan',
  userPhoto: null,
  storageUsed: 5 * 1024 ** 3,
  storageLimit: 15 * 1024 ** 3,
  accounts: [
    { email: 'minh@example.vn', name: 'Minh', photoUrl: null },
    { email: 'lan.nguyen@gmail.com', name: 'Lan', photoUrl: null },
    { email: 'hoa@example.vn', name: null, photoUrl: null },
  ],
  session: 's1',
};

function renderSidebar(overrides: Partial<SidebarProps> = {}) {
  const props: SidebarProps = {
    activeTab: 'transfers',
    onSelectTab: vi.fn(),
    auth: signedIn,
    stats,
    activeCount: 0,
    authBusy: false,
    onQuickSignIn: vi.fn(),
    onSwitchAccount: vi.fn(),
    onRemoveAccount: vi.fn(),
    onSignOut: vi.fn(),
    ...overrides,
  };
  const view = render(<Sidebar {...props} />);
  return { props, ...view };
}

function openSwitcher() {
  fireEvent.click(screen.getByTitle('Bấm để chuyển hoặc thêm tài khoản Google Drive'));
  return screen.getByRole('region', { name: 'Danh sách tài khoản Google' });
}

describe('Sidebar frame', () => {
  it('shows the brand texts with their fall-backs, the navigation and the live bandwidth', () => {
    const brand: BrandConfig = {
      ...DEFAULT_BRAND_CONFIG,
      title: '   ',
      subtitle: '  ',
      tabs: { ...DEFAULT_BRAND_CONFIG.tabs, drive: { nav: ' Ổ đĩa ', title: '', subtitle: '' } },
    };
    const { props, container } = renderSidebar({ brand, activeTab: 'drive', activeCount: 12 });

    expect(container.querySelector('.sidebar-brand-title')?.textContent).toBe('Dadure Devod Ivad');
    expect(container.querySelector('.sidebar-brand-subtitle')).toBeNull();

    const nav = screen.getByRole('navigation', { name: 'Điều hướng chính' });
    const buttons = within(nav).getAllByRole('button');
    expect(buttons.map((b) => b.textContent)).toEqual(['Trang chủ12', 'Ổ đĩa', 'Google Drive', 'Cài đặt hệ thống']);
    expect(buttons.map((b) => b.getAttribute('aria-current'))).toEqual([null, 'page', null, null]);
    fireEvent.click(buttons[3]);
    expect(props.onSelectTab).toHaveBeenCalledWith('settings');

    expect(screen.getByText('H3 QUIC / H2')).toBeTruthy();
    expect(screen.getByText('Upload (2)').nextElementSibling?.textContent).toBe('1.13 MB/s');
    expect(screen.getByText('Download (1)').nextElementSibling?.textContent).toBe('1 KB/s');
  });

  it('draws no badge without active work and the default brand when none is given', () => {
    const { container } = renderSidebar({ activeCount: 0, stats: { ...stats, http3Enabled: false } });
    expect(container.querySelector('.sidebar-nav-badge')).toBeNull();
    expect(container.querySelector('.sidebar-brand-subtitle')?.textContent).toBe('Lạ là lên');
    expect(screen.getByText('HTTP/2')).toBeTruthy();
  });
});

describe('account switcher', () => {
  it('marks the current account whatever its letter case, and offers neither switch nor removal for it', () => {
    renderSidebar();
    const list = openSwitcher();
    const current = within(list).getByTitle('lan.nguyen@gmail.com') as HTMLButtonElement;
    expect(current.disabled).toBe(true);
    expect(current.getAttribute('aria-current')).toBe('true');
    expect(within(list).queryByRole('button', { name: 'Gỡ tài khoản lan.nguyen@gmail.com' })).toBeNull();
    expect(within(list).getAllByRole('button', { name: /^Gỡ tài khoản/ }).map((b) => b.getAttribute('aria-label'))).toEqual([
      'Gỡ tài khoản minh@example.vn',
      'Gỡ tài khoản hoa@example.vn',
    ]);
  });

  it('closes on a switch, on adding and on sign-out, and stays open on a removal', () => {
    const { props } = renderSidebar();

    fireEvent.click(within(openSwitcher()).getByTitle('minh@example.vn'));
    expect(props.onSwitchAccount).toHaveBeenCalledWith('minh@example.vn');
    expect(screen.queryByRole('region', { name: 'Danh sách tài khoản Google' })).toBeNull();

    const list = openSwitcher();
    fireEvent.click(within(list).getByRole('button', { name: 'Gỡ tài khoản hoa@example.vn' }));
    expect(props.onRemoveAccount).toHaveBeenCalledWith('hoa@example.vn');
    expect(props.onSwitchAccount).toHaveBeenCalledTimes(1);
    expect(screen.getByRole('region', { name: 'Danh sách tài khoản Google' })).toBe(list);

    fireEvent.click(within(list).getByRole('button', { name: 'Thêm tài khoản Google' }));
    expect(props.onQuickSignIn).toHaveBeenCalled();
    expect(screen.queryByRole('region', { name: 'Danh sách tài khoản Google' })).toBeNull();

    openSwitcher();
    fireEvent.click(screen.getByRole('button', { name: 'Đăng xuất' }));
    expect(props.onSignOut).toHaveBeenCalled();
    expect(screen.queryByRole('region', { name: 'Danh sách tài khoản Google' })).toBeNull();
  });

  it('while busy: the trigger, every row and the sign-out are disabled and the add button says the browser is opening', () => {
    const { rerender, props } = renderSidebar();
    openSwitcher();
    rerender(<Sidebar {...props} authBusy />);
    const list = screen.getByRole('region', { name: 'Danh sách tài khoản Google' });
    const disabled = (el: HTMLElement) => (el as HTMLButtonElement).disabled;
    expect(within(list).getAllByRole('button').every(disabled)).toBe(true);
    expect(within(list).getAllByRole('button').at(-1)?.textContent).toBe('Đang mở trình duyệt...');
    expect(disabled(screen.getByTitle('Bấm để chuyển hoặc thêm tài khoản Google Drive'))).toBe(true);
    expect(disabled(screen.getByRole('button', { name: 'Đăng xuất' }))).toBe(true);
  });

  it('shows "Google Account", "Đã kết nối" and the letter G for a status without name and e-mail', () => {
    renderSidebar({ auth: { ...signedIn, userName: null, userEmail: null, accounts: [] } });
    const trigger = screen.getByTitle('Bấm để chuyển hoặc thêm tài khoản Google Drive');
    expect(trigger.textContent).toBe('GGoogle AccountĐã kết nối');
    // No current row without a signed-in address.
    const list = openSwitcher();
    expect(within(list).getAllByRole('button').map((b) => b.textContent)).toEqual(['Thêm tài khoản Google']);
  });

  it('shows the photo without a referrer, named by the user', () => {
    renderSidebar({ auth: { ...signedIn, userPhoto: 'https://lh3.example/a.jpg' } });
    const img = screen.getByRole('img', { name: 'Nguyễn Thị Lan' });
    expect(img.getAttribute('referrerpolicy')).toBe('no-referrer');
  });
});

describe('Drive quota', () => {
  it.each<[string, number | null, number | null, string | null, number | null]>([
    ['a third used', 5 * 1024 ** 3, 15 * 1024 ** 3, '5.0 GB / 15.0 GB (33%)', 100 / 3],
    ['a half per cent rounds up', 1, 8, '1 B / 8 B (13%)', 12.5],
    ['over the limit, capped at 100', 20 * 1024 ** 3, 15 * 1024 ** 3, '20.0 GB / 15.0 GB (100%)', 100],
    ['nothing used yet (unknown)', null, 15 * 1024 ** 3, '0 B / 15.0 GB (0%)', 0],
    ['no limit known', 5 * 1024 ** 3, null, null, null],
    ['a limit of 0', 5 * 1024 ** 3, 0, null, null],
  ])('%s', (_case, storageUsed, storageLimit, text, percent) => {
    const { container } = renderSidebar({ auth: { ...signedIn, storageUsed, storageLimit } });
    expect(container.querySelector('.sidebar-quota-text')?.textContent ?? null).toBe(text);
    const bar = container.querySelector('progress');
    if (percent === null) expect(bar).toBeNull();
    else expect(Number(bar?.getAttribute('value'))).toBeCloseTo(percent, 6);
  });
});

describe('signed out', () => {
  it.each([
    [true, 'Bấm 1 chạm để kết nối Google'],
    [false, 'Cần thiết lập OAuth 1 lần'],
  ])('configured %s: prompts with "%s" and shows no account controls', (configured, line) => {
    renderSidebar({ auth: { ...signedIn, authenticated: false, configured } });
    expect(screen.getByText('Chưa đăng nhập Drive')).toBeTruthy();
    expect(screen.getByText(line)).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Đăng xuất' })).toBeNull();
    expect(screen.queryByTitle('Bấm để chuyển hoặc thêm tài khoản Google Drive')).toBeNull();
  });
});
