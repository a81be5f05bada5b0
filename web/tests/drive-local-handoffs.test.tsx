// The local pane's hand-offs as the Drive tab wires them: the entries go to the Drive pane's
// operations, in the Drive view's sign-in session. The answer reaches the local pane and the toasts
// while that session lasts, even when the Drive pane is mounted again within it meanwhile (the
// session named late as the owner of the stored trail, which then comes back), and is dropped once
// the views show another session.
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import type { LocalEntry } from '../src/lib/types';
import { DriveBrowser, type DriveBrowserProps } from '../src/views/drive/DriveBrowser';
import { resetListingState } from '../src/views/drive/listingCache';
import { installDialogPlatform } from './dialogPlatform';
import { ToastLog } from './driveHarness';
import { installNativeShell, type NativeShell } from './nativeShell';

beforeAll(installDialogPlatform);

const HOME = '/home/lan';
const AN = 'an@example.com';
const BINH = 'binh@example.com';
const FAILED = 'Không đọc được thư mục /home/lan';

function entry(name: string): LocalEntry {
  const path = `${HOME}/${name}`;
  return { name, path, size: 2048, modifiedMs: 1_700_000_000_000, isDir: false, key: path, lossy: false };
}

const LISTING = {
  currentPath: HOME,
  parentPath: '/home',
  homePath: HOME,
  roots: [],
  entries: [entry('báo cáo.pdf')],
};

/** The hand-off commands, held until the test answers them. */
const HAND_OFFS = ['sync_local_folder_to_drive', 'enqueue_uploads', 'compress_and_enqueue_upload'];

let shell: NativeShell;
let held: ((reply: unknown) => void)[];

beforeEach(() => {
  resetListingState();
  localStorage.clear();
  localStorage.setItem('zephlane-local-path', HOME);
  localStorage.setItem(
    'zephlane-drive-crumbs',
    JSON.stringify([
      { id: 'root', name: 'My Drive' },
      { id: 'f-anh', name: 'Ảnh 2024' },
    ]),
  );
  localStorage.setItem('zephlane-drive-crumbs-owner', AN);
  held = [];
  shell = installNativeShell(({ cmd }) => {
    if (cmd === 'list_local_files') return { ok: LISTING };
    if (cmd === 'list_drive_files') return { ok: [] };
    if (HAND_OFFS.includes(cmd)) return new Promise((resolve) => held.push(resolve));
    return { ok: null };
  });
});

afterEach(() => {
  cleanup();
  shell.uninstall();
});

const settle = () => act(() => new Promise<void>((resolve) => setTimeout(resolve, 0)));

function props(session: string, accountEmail: string | null): DriveBrowserProps {
  return {
    mode: 'drive',
    authenticated: true,
    accountEmail,
    session,
    authBusy: false,
    onRequireAuth: () => undefined,
    onTransfersEnqueued: () => undefined,
  };
}

const zipDialog = () => document.getElementById('zip-dialog-title')?.closest('dialog');

const START: Record<string, () => void> = {
  sync: () => fireEvent.click(screen.getByRole('button', { name: 'Đồng bộ' })),
  upload: () => fireEvent.click(screen.getByRole('button', { name: 'Upload báo cáo.pdf lên Drive' })),
  zip: () => {
    fireEvent.click(screen.getByRole('checkbox', { name: 'Chọn báo cáo.pdf' }));
    fireEvent.click(screen.getByRole('button', { name: /^Nén & Up/ }));
    fireEvent.click(within(zipDialog()!).getByRole('button', { name: 'Nén & Upload ngay' }));
  },
};

/** What the page shows of the answer: the local pane's banner, new toasts, an open zip dialog. */
function shown(toasts: string[]): string[] {
  const banner = document.querySelector('.local-browser > .error-banner')?.textContent;
  return [
    ...(banner ? [`banner: ${banner}`] : []),
    ...toasts.map((text) => `toast: ${text}`),
    ...(zipDialog()?.hasAttribute('open') ? ['zip dialog open'] : []),
  ];
}

// What each hand-off shows once answered: while its session lasts, and after a switch to another.
const HAND_OFF_ROWS: [string, string, unknown, string[], string[]][] = [
  ['a sync that fails', 'sync', { error: FAILED }, [`banner: ${FAILED}`], []],
  [
    'a sync that queues files',
    'sync',
    { ok: { queuedCount: 2, skippedCount: 1 } },
    ['toast: success: Đồng bộ: đã thêm 2 tệp mới/thay đổi (bỏ qua 1 tệp trùng)'],
    [],
  ],
  ['an upload', 'upload', { ok: [] }, ['toast: success: Đã thêm 1 mục vào hàng đợi tải lên "My Drive"'], []],
  // After a switch the dialog stays open, so the entries can go to the next account's folder.
  ['a zip taken', 'zip', { ok: 'zip-1' }, [], ['zip dialog open']],
  ['a zip that fails', 'zip', { error: FAILED }, [`banner: ${FAILED}`, 'zip dialog open'], ['zip dialog open']],
];

// The status that follows the start, the trail the Drive tab then shows, and whether the session lasts.
describe.each<[string, [string, string], string[], boolean]>([
  [
    "the session was named late as the stored trail's owner, whose trail came back in a new pane",
    ['s1', AN],
    ['My Drive', 'Ảnh 2024'],
    true,
  ],
  ['a switch to another account', ['s2', BINH], ['My Drive'], false],
])('a hand-off answered after %s', (_journey, [session, email], trail, lasts) => {
  it.each(HAND_OFF_ROWS)('%s', async (_case, action, reply, whileItLasts, afterIt) => {
    const toasts: string[] = [];
    const { container, rerender } = render(
      <>
        <ToastLog into={toasts} />
        <DriveBrowser {...props('s1', null)} />
      </>,
    );
    await settle();
    const pane = container.querySelector('.drive-pane');
    START[action]();
    await settle();
    expect(held).toHaveLength(1);

    rerender(
      <>
        <ToastLog into={toasts} />
        <DriveBrowser {...props(session, email)} />
      </>,
    );
    await settle();
    expect(container.querySelector('.drive-pane')).not.toBe(pane);
    const crumbs = container.querySelectorAll('nav[aria-label="Đường dẫn thư mục"] button');
    expect(Array.from(crumbs, (crumb) => crumb.textContent)).toEqual(trail);

    await act(async () => held[0](reply));
    await settle();
    expect(shown(toasts)).toEqual(lasts ? whileItLasts : afterIt);
  });
});
