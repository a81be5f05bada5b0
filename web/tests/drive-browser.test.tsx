// The Drive browser as the shell renders it, driven through the fake native shell: browsing,
// search, the listing cache shared by the two tab instances, stale answers, the space switcher,
// vanished folders and the keyboard shortcuts' active-tab rule.
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { SESSION_ENDED_TEXT } from '../src/lib/api';
import { resetImageCache } from '../src/lib/imageLoaders';
import type { DriveFile } from '../src/lib/types';
import { DriveBrowser, type DriveBrowserProps } from '../src/views/drive/DriveBrowser';
import type { DriveCrumb, DriveMode } from '../src/views/drive/driveHost';
import { listingCache, resetListingState } from '../src/views/drive/listingCache';
import type { DriveFolder } from '../src/views/shell/shellModel';
import { installDialogPlatform } from './dialogPlatform';
import { driveFile, folder } from './driveFile';
import { installNativeShell, type NativeShell } from './nativeShell';

beforeAll(installDialogPlatform);

interface HeldListing {
  folderId: string;
  release: (files: DriveFile[]) => void;
  fail: (text: string) => void;
}

interface FakeDrive {
  shell: NativeShell;
  /** While true, list requests wait in `held` until the test answers them. */
  holding: boolean;
  held: HeldListing[];
  /** Folder listings by id; a text is a failure. */
  folders: Record<string, DriveFile[] | string>;
  searches: Record<string, DriveFile[]>;
  /** Replies to other commands, by command; "{ ok: null }" for the rest. */
  replies: Record<string, unknown>;
}

let drive: FakeDrive | null = null;

function startDrive(folders: FakeDrive['folders'], searches: FakeDrive['searches'] = {}): FakeDrive {
  const fake: FakeDrive = { shell: null as unknown as NativeShell, holding: false, held: [], folders, searches, replies: {} };
  fake.shell = installNativeShell(({ cmd, args }) => {
    if (cmd !== 'list_drive_files') return fake.replies[cmd] ?? { ok: null };
    const folderId = String(args.folderId);
    if (fake.holding) {
      return new Promise((resolve) =>
        fake.held.push({
          folderId,
          release: (files) => resolve({ ok: files }),
          fail: (text) => resolve({ error: text }),
        }),
      );
    }
    if (typeof args.searchQuery === 'string') return { ok: fake.searches[args.searchQuery] ?? [] };
    const listing = fake.folders[folderId] ?? [];
    return typeof listing === 'string' ? { error: listing } : { ok: listing };
  });
  drive = fake;
  return fake;
}

beforeEach(() => {
  resetListingState();
  resetImageCache();
  localStorage.clear();
  // The local pane stays out of these tests.
  localStorage.setItem('zephlane-split-view', '0');
});

afterEach(() => {
  vi.useRealTimers();
  cleanup();
  drive?.shell.uninstall();
  drive = null;
});

const settle = () => act(() => new Promise<void>((resolve) => setTimeout(resolve, 0)));

const AN = 'an@example.com';
const BINH = 'binh@example.com';

/** A trail as the page stores it, with the account whose Drive it leads through. */
function storeTrail(mode: DriveMode, trail: DriveCrumb[], owner: string | null = AN) {
  localStorage.setItem(`zephlane-${mode}-crumbs`, JSON.stringify(trail));
  if (owner !== null) localStorage.setItem(`zephlane-${mode}-crumbs-owner`, owner);
  else localStorage.removeItem(`zephlane-${mode}-crumbs-owner`);
}

function props(fields: Partial<DriveBrowserProps> = {}): DriveBrowserProps {
  return {
    mode: 'drive',
    authenticated: true,
    accountEmail: 'an@example.com',
    session: 's1',
    authBusy: false,
    isActive: true,
    onRequireAuth: () => undefined,
    onTransfersEnqueued: () => undefined,
    ...fields,
  };
}

/** The names of the list rows, or the message row's text. */
function rows(pane: HTMLElement): string[] {
  return Array.from(pane.querySelectorAll('.drive-table tbody tr'), (row) =>
    row.classList.contains('drive-table-message')
      ? row.textContent ?? ''
      : row.querySelector('.col-name')?.textContent ?? '',
  );
}

function crumbs(pane: HTMLElement): string[] {
  return within(within(pane).getByRole('navigation', { name: 'Đường dẫn thư mục' }))
    .getAllByRole('button')
    .map((button) => button.textContent ?? '');
}

const listRequests = () =>
  drive!.shell.commands.filter((command) => command.cmd === 'list_drive_files').map((command) => command.args);

const ROOT = [
  driveFile({ id: 'n1', name: 'ghi chú.txt', size: 120 }),
  folder('f-anh', 'Ảnh 2024'),
  folder('f-tailieu', 'Tài liệu'),
];
const PHOTOS = [driveFile({ id: 'p1', name: 'bãi biển.jpg', mimeType: 'image/jpeg', size: 2048 })];
const DOCS = [driveFile({ id: 'd1', name: 'hợp đồng.pdf', mimeType: 'application/pdf' })];

describe('browsing', () => {
  it('opens a folder from the root, tells the shell, and goes back to the cached root at once', async () => {
    startDrive({ root: ROOT, 'f-anh': PHOTOS });
    const opened: DriveFolder[] = [];
    const { container } = render(<DriveBrowser {...props({ onCurrentFolderChange: (f) => opened.push(f) })} />);
    const pane = container.querySelector<HTMLElement>('.drive-pane')!;
    expect(rows(pane)).toEqual(['Đang tải danh sách từ Google Drive...']);
    await settle();
    // Folders first, then files, by name.
    expect(rows(pane)).toEqual(['Ảnh 2024', 'Tài liệu', 'ghi chú.txt']);

    fireEvent.click(within(pane).getByRole('button', { name: 'Ảnh 2024' }));
    await settle();
    expect(rows(pane)).toEqual(['bãi biển.jpg']);
    expect(crumbs(pane)).toEqual(['My Drive', 'Ảnh 2024']);
    expect(opened.at(-1)).toEqual({ id: 'f-anh', name: 'Ảnh 2024', pathLabel: 'My Drive / Ảnh 2024' });
    expect(JSON.parse(localStorage.getItem('zephlane-drive-crumbs')!)).toEqual([
      { id: 'root', name: 'My Drive' },
      { id: 'f-anh', name: 'Ảnh 2024' },
    ]);

    drive!.holding = true;
    fireEvent.click(within(pane).getByRole('button', { name: 'My Drive' }));
    // Shown from the cache before the background reload answers, without a loading row.
    expect(rows(pane)).toEqual(['Ảnh 2024', 'Tài liệu', 'ghi chú.txt']);
    expect(opened.at(-1)).toEqual({ id: 'root', name: 'My Drive', pathLabel: 'My Drive' });
  });

  it.each<[string, string | null, Record<string, string>]>([
    ["the status's session", 's1', { session: 's1' }],
    ['no session when the status names none', null, {}],
  ])('names %s in its requests', async (_case, session, named) => {
    startDrive({ root: ROOT });
    render(<DriveBrowser {...props({ session })} />);
    await settle();
    expect(listRequests()).toEqual([{ folderId: 'root', searchQuery: null, ...named }]);
  });

  it('reopens the stored trail after a restart, and a stored trail of another space loads as My Drive', async () => {
    startDrive({ root: ROOT, 'f-anh': PHOTOS });
    storeTrail('drive', [
      { id: 'root', name: 'My Drive' },
      { id: 'f-anh', name: 'Ảnh 2024' },
    ]);
    const first = render(<DriveBrowser {...props()} />);
    await settle();
    expect(rows(first.container.querySelector('.drive-pane')!)).toEqual(['bãi biển.jpg']);
    first.unmount();

    storeTrail('drive', [{ id: 'trash', name: 'Thùng rác' }]);
    const before = listRequests().length;
    const second = render(<DriveBrowser {...props()} />);
    await settle();
    expect(crumbs(second.container.querySelector('.drive-pane')!)).toEqual(['My Drive']);
    expect(listRequests()[before]).toEqual({ folderId: 'root', searchQuery: null, session: 's1' });
  });

  it('searches without caching the results: the folder later shows its own listing', async () => {
    const found = [driveFile({ id: 's1', name: 'báo cáo quý 3.xlsx' })];
    startDrive({ root: ROOT, 'f-anh': PHOTOS }, { 'báo cáo': found });
    const { container } = render(<DriveBrowser {...props()} />);
    const pane = container.querySelector<HTMLElement>('.drive-pane')!;
    await settle();

    fireEvent.change(within(pane).getByRole('searchbox', { name: 'Tìm tệp trên toàn Google Drive' }), {
      target: { value: 'báo cáo' },
    });
    fireEvent.click(within(pane).getByRole('button', { name: 'Tìm' }));
    await settle();
    // The four spaces' prefetch may come in between: look for the search itself.
    expect(listRequests()).toContainEqual({ folderId: 'root', searchQuery: 'báo cáo', session: 's1' });
    expect(rows(pane)).toEqual(['báo cáo quý 3.xlsx']);

    drive!.holding = true;
    fireEvent.click(within(pane).getByRole('button', { name: 'My Drive' }));
    expect(rows(pane)).toEqual(['Ảnh 2024', 'Tài liệu', 'ghi chú.txt']);
    expect(within(pane).getByRole('searchbox', { name: 'Tìm tệp trên toàn Google Drive' })).toHaveProperty('value', '');
  });

  it('shows the sign-in panel alone when signed out and asks for a sign-in', async () => {
    startDrive({ root: ROOT });
    let asked = 0;
    const { container } = render(
      <DriveBrowser {...props({ authenticated: false, accountEmail: null, onRequireAuth: () => (asked += 1) })} />,
    );
    await settle();
    expect(container.querySelector('.drive-pane')).toBeNull();
    expect(screen.getByText('Bạn chưa đăng nhập Google Drive')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Đăng nhập với Google' }));
    expect(asked).toBe(1);
    expect(listRequests()).toEqual([]);
  });
});

describe('account sessions', () => {
  const TRAILS: Record<DriveMode, DriveCrumb[]> = {
    drive: [
      { id: 'root', name: 'My Drive' },
      { id: 'f-anh', name: 'Ảnh 2024' },
    ],
    shared: [
      { id: 'shared-with-me', name: 'Được chia sẻ' },
      { id: 'f-anh', name: 'Ảnh 2024' },
    ],
  };
  const HOME: Record<DriveMode, string> = { drive: 'My Drive', shared: 'Drive của tôi' };

  /** "S1 an", "S1 -" (the session not named yet) or "out": the status the shell hands down. */
  function statusProps(mode: DriveMode, step: string): DriveBrowserProps {
    if (step === 'out') return props({ mode, authenticated: false, accountEmail: null, session: 'out' });
    const [session, who] = step.split(' ');
    return props({ mode, session, accountEmail: who === 'an' ? AN : who === 'binh' ? BINH : null });
  }

  /** An lists the trail's folder in an earlier session of the page, so the listing cache holds it. */
  async function listedByAn(mode: DriveMode) {
    storeTrail(mode, TRAILS[mode], AN);
    const earlier = render(<DriveBrowser {...statusProps(mode, 'S0 an')} />);
    await settle();
    expect(listingCache.has(`${AN}::f-anh`)).toBe(true);
    earlier.unmount();
  }

  // The rule itself is tested as a table in drive-account.test.ts; here, that the view and the
  // listing cache follow it. An has listed the folder before each journey; expected: whether the
  // trail is kept, and whether An's listing of its folder is (a reset drops every listing).
  it.each<[string, DriveMode, string | null, string[], boolean, boolean]>([
    ["a start as the trail's owner keeps it", 'drive', AN, ['S1 -', 'S1 an'], true, true],
    ["a start as the trail's owner keeps it in the management tab", 'shared', AN, ['S1 an'], true, true],
    ['a start as another account sends the view home', 'drive', AN, ['S1 -', 'S1 binh'], false, false],
    ['a start as another account sends the management tab home', 'shared', AN, ['S1 binh'], false, false],
    ['a trail stored without its owner loads as home', 'drive', null, ['S1 an'], false, true],
    ['signing out and in again keeps it', 'drive', AN, ['S1 an', 'out', 'S2 an'], true, true],
    ['another account after a sign-out sends it home', 'shared', AN, ['S1 an', 'out', 'S2 binh'], false, false],
    // The ownerless trail starts An at home, so the sign-out puts nothing away: the account named
    // next is told apart from An by name alone, whether named at once or late.
    ['another account named at once after a sign-out at home', 'drive', null, ['S1 an', 'out', 'S2 binh'], false, false],
    ['another account named late after a sign-out at home', 'drive', null, ['S1 an', 'out', 'S2 -', 'S2 binh'], false, false],
  ])('%s', async (_case, mode, owner, steps, kept, listingKept) => {
    startDrive({ root: ROOT, 'f-anh': PHOTOS });
    await listedByAn(mode);
    storeTrail(mode, TRAILS[mode], owner);
    const { container, rerender } = render(<DriveBrowser {...statusProps(mode, steps[0])} />);
    await settle();
    for (const step of steps.slice(1)) {
      rerender(<DriveBrowser {...statusProps(mode, step)} />);
      await settle();
    }
    const pane = container.querySelector<HTMLElement>('.drive-pane')!;
    const expected = kept ? TRAILS[mode].map((crumb) => crumb.name) : [HOME[mode]];
    expect(crumbs(pane)).toEqual(expected);
    expect(rows(pane)).toEqual(kept ? ['bãi biển.jpg'] : ['Ảnh 2024', 'Tài liệu', 'ghi chú.txt']);
    const stored: DriveCrumb[] = JSON.parse(localStorage.getItem(`zephlane-${mode}-crumbs`)!);
    expect(stored.map((crumb) => crumb.name)).toEqual(expected);
    expect(listingCache.has(`${AN}::f-anh`)).toBe(listingKept);
  });

  it('a new session drops all the last one showed at once, and nothing of it goes out again', async () => {
    const BINH_ROOT = [driveFile({ id: 'b1', name: 'kế hoạch của Bình.txt' })];
    startDrive({ root: ROOT, 'f-anh': PHOTOS });
    const { container, rerender } = render(<DriveBrowser {...props()} />);
    let pane = container.querySelector<HTMLElement>('.drive-pane')!;
    await settle();
    fireEvent.click(within(pane).getByRole('button', { name: 'Ảnh 2024' }));
    await settle();
    fireEvent.click(within(pane).getByRole('checkbox', { name: 'Chọn bãi biển.jpg' }));
    fireEvent.change(within(pane).getByRole('textbox', { name: 'Lọc nhanh theo tên hoặc đuôi tệp' }), {
      target: { value: 'biển' },
    });
    fireEvent.change(within(pane).getByRole('searchbox'), { target: { value: 'hợp đồng' } });
    fireEvent.contextMenu(within(pane).getByText('bãi biển'));
    fireEvent.click(screen.getByRole('menuitem', { name: 'Xem trước ảnh' }));
    expect(pane.querySelector('dialog.lightbox-dialog[open]')).not.toBeNull();
    const previews = drive!.shell.commands.filter((command) => command.cmd === 'get_drive_image_preview');
    expect(previews.map((command) => command.args.session)).toEqual(['s1']);
    const before = listRequests().length;

    // Another account signs in; Google has not said who yet.
    drive!.folders.root = BINH_ROOT;
    rerender(<DriveBrowser {...props({ session: 's2', accountEmail: null })} />);
    pane = container.querySelector<HTMLElement>('.drive-pane')!;
    expect(crumbs(pane)).toEqual(['My Drive']);
    expect(rows(pane)).toEqual(['Đang tải danh sách từ Google Drive...']);
    expect(within(pane).getByRole('textbox', { name: 'Lọc nhanh theo tên hoặc đuôi tệp' })).toHaveProperty('value', '');
    expect(within(pane).getByRole('searchbox')).toHaveProperty('value', '');
    expect(document.querySelector('dialog[open]')).toBeNull();
    await settle();
    expect(rows(pane)).toEqual(['kế hoạch của Bình.txt']);
    expect(within(pane).getByTitle('Xóa 0 mục đã chọn')).toBeTruthy();
    const after = listRequests().slice(before);
    expect(after.map((args) => args.folderId)).not.toContain('f-anh');
    expect(after.every((args) => args.session === 's2')).toBe(true);
  });

  it.each<[string, Partial<DriveBrowserProps>]>([
    ['a sign-out', { authenticated: false, accountEmail: null, session: 'out' }],
    ['a switch', { session: 's2', accountEmail: BINH }],
  ])('an answer that arrives after %s is dropped: never shown, never kept', async (_case, next) => {
    startDrive({ root: ROOT });
    const { container, rerender } = render(<DriveBrowser {...props()} />);
    await settle();
    drive!.holding = true;
    fireEvent.click(within(container.querySelector<HTMLElement>('.drive-pane')!).getByRole('button', {
      name: 'Làm mới danh sách',
    }));
    const late = drive!.held.length - 1;

    rerender(<DriveBrowser {...props(next)} />);
    await settle();
    if (next.authenticated === false) {
      // Signed in again as the same account, the old session's answer still does not count.
      rerender(<DriveBrowser {...props({ session: 's3' })} />);
      await settle();
    }
    const secret = [driveFile({ id: 'a9', name: 'lương An.xlsx' })];
    await act(async () => drive!.held[late].release(secret));
    await settle();
    const pane = container.querySelector<HTMLElement>('.drive-pane')!;
    expect(rows(pane)).not.toContain('lương An.xlsx');
    for (const email of [AN, BINH]) expect(listingCache.get(`${email}::root`)).not.toEqual(secret);

    // The new session's own answer shows.
    const ownIndex = drive!.held.findIndex((held, index) => index > late && held.folderId === 'root');
    await act(async () => drive!.held[ownIndex].release([driveFile({ id: 'n9', name: 'mới.txt' })]));
    await settle();
    expect(rows(pane)).toEqual(['mới.txt']);
  });
});

describe('listing cache and stale answers', () => {
  it('a folder loaded in one tab shows at once in the other', async () => {
    startDrive({ root: ROOT });
    render(<DriveBrowser {...props()} />);
    await settle();

    drive!.holding = true;
    const shared = render(<DriveBrowser {...props({ mode: 'shared', isActive: false })} />);
    const pane = shared.container.querySelector<HTMLElement>('.drive-pane')!;
    // The shared tab's own request is still held: the rows come from the drive tab's listing.
    expect(drive!.held.map((held) => held.folderId)).toContain('root');
    expect(rows(pane)).toEqual(['Ảnh 2024', 'Tài liệu', 'ghi chú.txt']);
  });

  it('of two quick folder changes, the first answer arriving last does not win', async () => {
    startDrive({ root: ROOT });
    const { container } = render(<DriveBrowser {...props()} />);
    const pane = container.querySelector<HTMLElement>('.drive-pane')!;
    await settle();

    drive!.holding = true;
    fireEvent.click(within(pane).getByRole('button', { name: 'Ảnh 2024' }));
    fireEvent.click(within(pane).getByRole('button', { name: 'My Drive' }));
    fireEvent.click(within(pane.querySelector<HTMLElement>('.drive-table')!).getByRole('button', { name: 'Tài liệu' }));
    const photos = drive!.held.find((held) => held.folderId === 'f-anh')!;
    const docs = drive!.held.find((held) => held.folderId === 'f-tailieu')!;
    await act(async () => docs.release(DOCS));
    await act(async () => photos.release(PHOTOS));
    await settle();
    expect(crumbs(pane)).toEqual(['My Drive', 'Tài liệu']);
    expect(rows(pane)).toEqual(['hợp đồng.pdf']);
  });
});

describe('failures', () => {
  it.each([
    ['a "not found" text', 'Folder not found'],
    ['a text whose id contains 404', 'Lỗi đọc thư mục 1Ab404xyz: từ chối'],
  ])('a vanished folder (%s) sends the view back to the top of My Drive, also in the shared tab', async (_case, text) => {
    startDrive({ root: ROOT, gone: text });
    storeTrail('shared', [
      { id: 'shared-with-me', name: 'Được chia sẻ' },
      { id: 'gone', name: 'Cũ' },
    ]);
    const { container } = render(<DriveBrowser {...props({ mode: 'shared' })} />);
    const pane = container.querySelector<HTMLElement>('.drive-pane')!;
    await settle();
    await settle();
    expect(crumbs(pane)).toEqual(['My Drive']);
    expect(within(pane).getByRole('button', { name: 'Drive của tôi' }).getAttribute('aria-pressed')).toBe('true');
    expect(rows(pane)).toEqual(['Ảnh 2024', 'Tài liệu', 'ghi chú.txt']);
    expect(within(pane).queryByRole('alert')).toBeNull();
  });

  it('a 404 on the root shows the friendly banner and keeps the trail', async () => {
    startDrive({ root: 'Google Drive API (404): File not found: root' });
    const { container } = render(<DriveBrowser {...props()} />);
    const pane = container.querySelector<HTMLElement>('.drive-pane')!;
    await settle();
    expect(within(pane).getByRole('alert').textContent).toContain(
      'Không tìm thấy tệp hoặc thư mục trên Google Drive (có thể đã bị xóa hoặc thu hồi quyền).',
    );
    expect(crumbs(pane)).toEqual(['My Drive']);
    fireEvent.click(within(pane).getByRole('button', { name: 'Đóng thông báo lỗi' }));
    expect(within(pane).queryByRole('alert')).toBeNull();
  });
});

describe('image preview', () => {
  it.each<[string, string, string | null]>([
    ['a failure shows in the preview', 'Google Drive API (500): Backend Error', 'Không tải được ảnh xem trước: Google Drive API (500): Backend Error'],
    ['the refusal of its ended session shows nothing', SESSION_ENDED_TEXT, null],
  ])('%s', async (_case, refusal, shown) => {
    startDrive({ root: ROOT, 'f-anh': PHOTOS }).replies.get_drive_image_preview = { error: refusal };
    const { container } = render(<DriveBrowser {...props()} />);
    const pane = container.querySelector<HTMLElement>('.drive-pane')!;
    await settle();
    fireEvent.click(within(pane).getByRole('button', { name: 'Ảnh 2024' }));
    await settle();
    fireEvent.contextMenu(within(pane).getByText('bãi biển'));
    fireEvent.click(screen.getByRole('menuitem', { name: 'Xem trước ảnh' }));
    await settle();
    expect(pane.querySelector('dialog.lightbox-dialog[open]')).not.toBeNull();
    expect(pane.querySelector('.lightbox-status.error-banner')?.textContent ?? null).toBe(shown);
  });
});

describe('space switcher', () => {
  it('reopens a stored trash trail and switches spaces, storing the trail', async () => {
    const trashed = [driveFile({ id: 't1', name: 'cũ.zip' })];
    const sharedItems = [driveFile({ id: 's1', name: 'kế hoạch.docx' })];
    startDrive({ root: ROOT, trash: trashed, 'shared-with-me': sharedItems });
    storeTrail('shared', [{ id: 'trash', name: 'Thùng rác' }]);
    const { container } = render(<DriveBrowser {...props({ mode: 'shared' })} />);
    const pane = container.querySelector<HTMLElement>('.drive-pane')!;
    await settle();
    expect(pane.getAttribute('aria-label')).toBe('Quản lý Google Drive');
    const switcher = within(pane).getByRole('group', { name: 'Không gian Google Drive' });
    const pressed = () =>
      within(switcher)
        .getAllByRole('button')
        .filter((button) => button.getAttribute('aria-pressed') === 'true')
        .map((button) => button.textContent);
    expect(within(switcher).getAllByRole('button').map((button) => button.textContent)).toEqual([
      'Drive của tôi',
      'Được chia sẻ',
      'Bộ nhớ dùng chung',
      'Thùng rác',
    ]);
    expect(pressed()).toEqual(['Thùng rác']);
    expect(rows(pane)).toEqual(['cũ.zip']);

    fireEvent.click(within(switcher).getByRole('button', { name: 'Được chia sẻ' }));
    await settle();
    expect(pressed()).toEqual(['Được chia sẻ']);
    expect(rows(pane)).toEqual(['kế hoạch.docx']);
    expect(JSON.parse(localStorage.getItem('zephlane-shared-crumbs')!)).toEqual([
      { id: 'shared-with-me', name: 'Được chia sẻ' },
    ]);
    // Nothing can be uploaded into the shared-with-me list.
    const upload = within(pane).getByRole('button', { name: 'Upload File vào đây' });
    expect(upload).toHaveProperty('disabled', true);
    expect(upload.getAttribute('title')).toBe('Chỉ upload được vào My Drive hoặc Bộ nhớ dùng chung');
    // The shared tab filters kinds with a select and has no split toggle.
    expect(within(pane).getByRole('combobox', { name: 'Lọc theo loại tệp' })).toBeTruthy();
    expect(within(pane).queryByRole('group', { name: 'Lọc nhanh theo loại tệp' })).toBeNull();
    expect(within(pane).queryByRole('button', { name: /chia đôi|Ẩn khung/ })).toBeNull();
  });

  it('two quick space switches: the space chosen last keeps the screen', async () => {
    startDrive({ root: ROOT });
    const { container } = render(<DriveBrowser {...props({ mode: 'shared' })} />);
    const pane = container.querySelector<HTMLElement>('.drive-pane')!;
    await settle();
    drive!.holding = true;
    const switcher = within(pane).getByRole('group', { name: 'Không gian Google Drive' });
    fireEvent.click(within(switcher).getByRole('button', { name: 'Thùng rác' }));
    fireEvent.click(within(switcher).getByRole('button', { name: 'Bộ nhớ dùng chung' }));
    const byId = (id: string) => drive!.held.find((held) => held.folderId === id)!;
    await act(async () => byId('shared-drives').release([folder('sd1', 'Nhóm thiết kế')]));
    await act(async () => byId('trash').release([driveFile({ id: 't1', name: 'cũ.zip' })]));
    await settle();
    expect(rows(pane)).toEqual(['Nhóm thiết kế']);
    // The shared drives list offers only "Mở" per row.
    expect(within(pane.querySelector('.drive-table tbody')!).getAllByRole('button').map((b) => b.textContent)).toEqual([
      'Nhóm thiết kế',
      'Mở',
    ]);
  });
});

describe('keyboard shortcuts', () => {
  it.each([
    ['the active tab', true, false, true],
    ['a hidden tab', false, false, false],
    ['the active tab under an open dialog', true, true, false],
  ])('Ctrl+F and Ctrl+R act on %s: %s', async (_case, isActive, withDialog, acts) => {
    startDrive({ root: ROOT });
    const { container } = render(<DriveBrowser {...props({ isActive })} />);
    const pane = container.querySelector<HTMLElement>('.drive-pane')!;
    await settle();
    const filter = within(pane).getByRole('textbox', { name: 'Lọc nhanh theo tên hoặc đuôi tệp' });
    fireEvent.change(filter, { target: { value: 'ảnh' } });
    filter.blur();
    const dialog = document.createElement('dialog');
    if (withDialog) {
      document.body.append(dialog);
      dialog.showModal();
    }
    const before = listRequests().length;

    const findEvent = new KeyboardEvent('keydown', { key: 'f', ctrlKey: true, bubbles: true, cancelable: true });
    act(() => void window.dispatchEvent(findEvent));
    const reloadEvent = new KeyboardEvent('keydown', { key: 'r', ctrlKey: true, bubbles: true, cancelable: true });
    act(() => void window.dispatchEvent(reloadEvent));
    await settle();
    dialog.remove();

    expect(document.activeElement === filter).toBe(acts);
    expect(findEvent.defaultPrevented).toBe(acts);
    expect(reloadEvent.defaultPrevented).toBe(acts);
    const reloads = listRequests().slice(before).filter((request) => request.folderId === 'root');
    expect(reloads).toEqual(acts ? [{ folderId: 'root', searchQuery: null, session: 's1' }] : []);
  });
});

describe('background refresh', () => {
  const uploaded = { id: 'u1', direction: 'upload', status: 'completed' };

  it.each([
    ['with a blank search, an upload reloads the folder silently', '', true],
    ['with a search typed, an upload does not reload', 'báo', false],
  ])('%s', async (_case, search, reloads) => {
    startDrive({ root: ROOT });
    const { container } = render(<DriveBrowser {...props()} />);
    const pane = container.querySelector<HTMLElement>('.drive-pane')!;
    await settle();
    fireEvent.change(within(pane).getByRole('searchbox'), { target: { value: search } });
    vi.useFakeTimers();
    const before = listRequests().length;
    drive!.folders.root = [...ROOT, driveFile({ id: 'n2', name: 'mới.txt' })];
    act(() => window.__ZEPHLANE_DISPATCH__!({ event: 'transfer:update', payload: uploaded }));
    act(() => window.__ZEPHLANE_DISPATCH__!({ event: 'transfer:update', payload: uploaded }));
    await act(() => vi.advanceTimersByTimeAsync(800));
    const requests = listRequests().slice(before).filter((request) => request.folderId === 'root');
    expect(requests).toEqual(reloads ? [{ folderId: 'root', searchQuery: null, session: 's1' }] : []);
    expect(rows(pane).includes('mới.txt')).toBe(reloads);
  });

  it.each([
    ['visible', false, true],
    ['hidden', true, false],
  ])('the 20 s refresh runs while the document is %s: %s', async (_case, hidden, reloads) => {
    startDrive({ root: ROOT });
    // Faked before mount, so that the view's interval runs on them.
    vi.useFakeTimers();
    render(<DriveBrowser {...props()} />);
    await act(() => vi.advanceTimersByTimeAsync(10));
    const hiddenSpy = vi.spyOn(document, 'hidden', 'get').mockReturnValue(hidden);
    const before = listRequests().length;
    await act(() => vi.advanceTimersByTimeAsync(20_000));
    hiddenSpy.mockRestore();
    const requests = listRequests().slice(before).filter((request) => request.folderId === 'root');
    expect(requests.length > 0).toBe(reloads);
  });
});
