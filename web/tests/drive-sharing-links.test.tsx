import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ShareLink } from '../src/lib/types';
import type { DriveCrumb } from '../src/views/drive/driveHost';
import { resetShareHistoryStore, type ShareHistoryEntry } from '../src/views/drive/shareHistory';
import { installDialogPlatform } from './dialogPlatform';
import {
  driveFile,
  mountDrive,
  MY_DRIVE,
  newProbe,
  SHARED_DRIVES,
  SHARED_WITH_ME,
  TestDriveBrowser,
  ToastLog,
  TRASH,
  type Mounted,
} from './driveHarness';
import { installNativeShell, type NativeShell, type PostedCommand } from './nativeShell';

beforeAll(installDialogPlatform);

// The web view's clipboard and the document's copy command, which jsdom lacks.
const written: string[] = [];
function installClipboard(accepts: boolean, commandAccepts = false): void {
  Object.defineProperty(navigator, 'clipboard', {
    configurable: true,
    value: {
      writeText: (text: string) => (accepts ? (written.push(text), Promise.resolve()) : Promise.reject(new Error('denied'))),
    },
  });
  (document as unknown as { execCommand: () => boolean }).execCommand = () => commandAccepts;
}

let mounted: Mounted | null = null;
let extraShell: NativeShell | null = null;
beforeEach(() => {
  window.localStorage.clear();
  resetShareHistoryStore();
  written.length = 0;
  installClipboard(true);
});
afterEach(() => {
  cleanup();
  mounted?.shell.uninstall();
  mounted = null;
  extraShell?.uninstall();
  extraShell = null;
  vi.restoreAllMocks();
  delete (navigator as unknown as Record<string, unknown>).clipboard;
  delete (document as unknown as Record<string, unknown>).execCommand;
});

const NOW = 1_765_000_000_000;
const work: DriveCrumb = { id: 'folder-work', name: 'Công việc' };
const deck = driveFile({ id: 'file-deck-0001', name: 'Thuyết trình.pptx' });
const sheet = driveFile({ id: 'file-sheet-001', name: 'Bảng lương.xlsx' });
const link = (id: string, name: string): ShareLink => ({ fileId: id, name, url: `https://drive.google.com/file/d/${id}/view?usp=sharing` });
const storedHistory = (): ShareHistoryEntry[] => JSON.parse(window.localStorage.getItem('zephlane-share-history') ?? 'null');
const shareButton = () => document.querySelector('.btn-share') as HTMLButtonElement | null;

// Answers every share with one link per id, named after the id.
function shareAll({ cmd, args }: PostedCommand): unknown {
  if (cmd === 'create_drive_share_links') {
    return { ok: { links: (args.fileIds as string[]).map((id) => link(id, `Tệp ${id}`)), failed: [] } };
  }
  return { ok: null };
}

describe('the share button by place', () => {
  // place, trail, selected ids, label, title, disabled, ids shared on click
  it.each<[string, DriveCrumb[], string[], string | null, string | null, boolean, string[]]>([
    ['My Drive root, nothing selected', [MY_DRIVE], [], 'Chia sẻ (0)', 'Chọn tệp/thư mục hoặc mở vào 1 thư mục con để chia sẻ nhanh', true, []],
    ['My Drive root, two selected', [MY_DRIVE], [deck.id, sheet.id], 'Chia sẻ (2)', 'Bật chia sẻ công khai & copy link của 2 mục đã chọn', false, [deck.id, sheet.id]],
    ['a sub-folder, nothing selected', [MY_DRIVE, work], [], 'Chia sẻ thư mục', 'Bật chia sẻ công khai & copy link thư mục "Công việc"', false, ['folder-work']],
    ['the shared-with-me list, one selected', [SHARED_WITH_ME], [sheet.id], 'Chia sẻ (1)', 'Bật chia sẻ công khai & copy link của 1 mục đã chọn', false, [sheet.id]],
    ['the shared drives list, one selected', [SHARED_DRIVES], [deck.id], 'Chia sẻ (1)', 'Bật chia sẻ công khai & copy link của 1 mục đã chọn', true, []],
    ['the trash', [TRASH], [deck.id], null, null, true, []],
  ])('%s', async (_place, trail, selected, label, title, disabled, shared) => {
    mounted = mountDrive(shareAll, { trail, items: [deck, sheet], selected });
    const button = shareButton();
    expect(button?.textContent ?? null).toBe(label);
    expect(button?.title ?? null).toBe(title);
    // The trash offers restore and emptying instead, and only there.
    expect(screen.queryByRole('button', { name: /Dọn sạch/ }) !== null).toBe(trail[0].id === 'trash');
    if (button === null) return;
    expect(button.disabled).toBe(disabled);
    fireEvent.click(button);
    if (!disabled) await screen.findByRole('status');
    await act(() => Promise.resolve());
    expect(mounted.shell.commands).toEqual(
      shared.length === 0 ? [] : [{ cmd: 'create_drive_share_links', args: { fileIds: shared, role: 'reader' } }],
    );
  });
});

describe('sharing', () => {
  it('copies several links as "name: url" lines and shows the result banner', async () => {
    vi.spyOn(Date, 'now').mockReturnValue(NOW);
    const links = [link(deck.id, deck.name), link(sheet.id, sheet.name)];
    mounted = mountDrive(() => ({ ok: { links, failed: [] } }), { trail: [MY_DRIVE], items: [deck, sheet] });
    await act(() => mounted!.probe.sharing.shareItems([deck, sheet], 'writer'));
    expect(mounted.shell.commands).toEqual([
      { cmd: 'create_drive_share_links', args: { fileIds: [deck.id, sheet.id], role: 'writer' } },
    ]);
    expect(written).toEqual([`Thuyết trình.pptx: ${links[0].url}\nBảng lương.xlsx: ${links[1].url}`]);
    const banner = screen.getByRole('status');
    expect(banner.className).toBe('share-result-banner');
    expect(within(banner).getByText('Đã tạo link công khai & copy vào Clipboard (2 mục)')).toBeTruthy();
    expect(banner.querySelector('.share-result-url')!.textContent).toBe('Thuyết trình.pptx, Bảng lương.xlsx');
    expect(within(banner).getByRole('button', { name: 'Đã copy' })).toBeTruthy();
    expect(mounted.toasts).toEqual(['success: Đã copy 2 link chia sẻ (Chỉnh sửa) vào Clipboard']);
    expect(storedHistory()).toEqual([
      { ...links[0], role: 'writer', createdAt: NOW },
      { ...links[1], role: 'writer', createdAt: NOW },
    ]);
    fireEvent.click(within(banner).getByRole('button', { name: 'Đóng thông báo chia sẻ' }));
    expect(screen.queryByRole('status')).toBeNull();
  });

  // clipboard accepts, copy command accepts, copied
  it.each([
    [false, true, true],
    [false, false, false],
  ])('clipboard %s, copy command %s: copied %s', async (clipboard, command, copied) => {
    installClipboard(clipboard, command);
    const one = link(deck.id, deck.name);
    mounted = mountDrive(() => ({ ok: { links: [one], failed: [] } }), { trail: [MY_DRIVE], items: [deck] });
    await act(() => mounted!.probe.sharing.shareItems([deck]));
    const banner = screen.getByRole('status');
    expect(banner.querySelector('strong')!.textContent).toBe(
      copied ? 'Đã tạo link công khai & copy vào Clipboard (1 mục)' : 'Đã tạo link chia sẻ công khai (1 mục)',
    );
    expect(banner.querySelector('.share-result-url')!.textContent).toBe(one.url);
    expect(mounted.toasts).toEqual([
      copied ? 'success: Đã copy 1 link chia sẻ (Chỉ xem) vào Clipboard' : 'info: Đã tạo 1 link chia sẻ công khai',
    ]);
    if (copied) return;
    // "Copy lại" retries, and the banner follows the outcome.
    installClipboard(true);
    fireEvent.click(within(banner).getByRole('button', { name: 'Copy lại' }));
    await within(banner).findByRole('button', { name: 'Đã copy' });
    expect(written).toEqual([one.url]);
  });

  it('partial failures: the created links still reach clipboard, banner and history; one error names the count', async () => {
    mounted = mountDrive(
      () => ({
        ok: {
          links: [link(deck.id, deck.name)],
          failed: ['file-sheet-001: Lối tắt không thể chia sẻ', 'file-other-001: Lối tắt không thể chia sẻ'],
        },
      }),
      { trail: [MY_DRIVE], items: [deck, sheet], selected: [deck.id, sheet.id] },
    );
    fireEvent.click(shareButton()!);
    expect(shareButton()!.textContent).toBe('Đang lấy link...');
    expect(shareButton()!.disabled).toBe(true);
    await screen.findByRole('alert');
    expect(screen.getByRole('alert').textContent).toBe(
      'Không thể tạo link chia sẻ cho 2 mục: file-sheet-001: Lối tắt không thể chia sẻ',
    );
    expect(screen.getByRole('status').querySelector('strong')!.textContent).toBe(
      'Đã tạo link công khai & copy vào Clipboard (1 mục)',
    );
    expect(written).toEqual([link(deck.id, deck.name).url]);
    expect(storedHistory().map((entry) => entry.fileId)).toEqual([deck.id]);
    await waitFor(() => expect(shareButton()!.textContent).toBe('Chia sẻ (2)'));
  });

  it('a rejected command shows its text and makes no banner', async () => {
    mounted = mountDrive(() => ({ error: 'Invalid Credentials (401)' }), { trail: [MY_DRIVE], items: [deck] });
    await act(() => mounted!.probe.sharing.shareItems([deck]));
    expect(screen.getByRole('alert').textContent).toBe('Phiên đăng nhập Google đã hết hạn, vui lòng đăng nhập lại.');
    expect(screen.queryByRole('status')).toBeNull();
    expect(storedHistory()).toEqual([]);
  });
});

describe('share history', () => {
  it('keeps the 20 newest of 25 new links, in the answer order, dropping older entries', async () => {
    window.localStorage.setItem(
      'zephlane-share-history',
      JSON.stringify([{ fileId: 'old-1', name: 'Cũ', url: 'https://drive.google.com/old-1', role: 'reader', createdAt: 1 }]),
    );
    vi.spyOn(Date, 'now').mockReturnValue(NOW);
    const many = Array.from({ length: 25 }, (_, index) => driveFile({ id: `file-batch-${String(index).padStart(2, '0')}` }));
    mounted = mountDrive(shareAll, { trail: [MY_DRIVE], items: many });
    await act(() => mounted!.probe.sharing.shareItems(many));
    expect(storedHistory().map((entry) => entry.fileId)).toEqual(many.slice(0, 20).map((item) => item.id));
    expect(screen.getByRole('button', { name: 'Lịch sử link đã chia sẻ' }).title).toBe('Lịch sử link đã chia sẻ (20)');
  });

  it('sharing a file again moves it to the top with the new role and time', async () => {
    window.localStorage.setItem(
      'zephlane-share-history',
      JSON.stringify([
        { fileId: 'a', name: 'A', url: 'https://x/a', role: 'reader', createdAt: 30 },
        { fileId: deck.id, name: deck.name, url: 'https://x/deck', role: 'reader', createdAt: 20 },
        { fileId: 'b', name: 'B', url: 'https://x/b', role: 'writer', createdAt: 10 },
      ]),
    );
    vi.spyOn(Date, 'now').mockReturnValue(NOW);
    mounted = mountDrive(shareAll, { trail: [MY_DRIVE], items: [deck] });
    await act(() => mounted!.probe.sharing.shareItems([deck], 'writer'));
    expect(storedHistory()).toEqual([
      { ...link(deck.id, `Tệp ${deck.id}`), role: 'writer', createdAt: NOW },
      { fileId: 'a', name: 'A', url: 'https://x/a', role: 'reader', createdAt: 30 },
      { fileId: 'b', name: 'B', url: 'https://x/b', role: 'writer', createdAt: 10 },
    ]);
  });

  it('loads only well-formed stored entries and writes them back at once', () => {
    window.localStorage.setItem(
      'zephlane-share-history',
      JSON.stringify([
        { fileId: 'a', name: 'A', url: 'https://x/a', role: 'writer', createdAt: 5 },
        { fileId: 7, name: 'số', url: 'https://x/7' },
        { fileId: 'c', name: 'C' },
        'rác',
        { fileId: 'd', name: 'D', url: 'https://x/d', role: 'reader', createdAt: 4 },
      ]),
    );
    mounted = mountDrive(shareAll, { trail: [MY_DRIVE], items: [] });
    expect(storedHistory().map((entry) => entry.fileId)).toEqual(['a', 'd']);
  });

  it('is one list for both tabs: a link made in one shows in the other and survives its changes', async () => {
    extraShell = installNativeShell(shareAll);
    const driveProbe = newProbe();
    const sharedProbe = newProbe();
    render(
      <>
        <ToastLog into={[]} />
        <TestDriveBrowser trail={[MY_DRIVE]} items={[deck]} probe={driveProbe} />
        <TestDriveBrowser trail={[SHARED_WITH_ME]} items={[sheet]} probe={sharedProbe} />
      </>,
    );
    await act(() => driveProbe.sharing.shareItems([deck]));
    await act(() => sharedProbe.sharing.shareItems([sheet]));
    const [, sharedTab] = screen.getAllByRole('region');
    fireEvent.click(within(sharedTab).getByRole('button', { name: 'Lịch sử link đã chia sẻ' }));
    const dialog = screen.getByRole('dialog', { name: 'Lịch sử link đã chia sẻ' });
    expect([...dialog.querySelectorAll('.share-history-row strong')].map((node) => node.textContent)).toEqual([
      `Tệp ${sheet.id}`,
      `Tệp ${deck.id}`,
    ]);
    expect(storedHistory().map((entry) => entry.fileId)).toEqual([sheet.id, deck.id]);
  });

  it('revoking from the dialog drops the entry even when nothing was public; copy and clear work locally', async () => {
    window.localStorage.setItem(
      'zephlane-share-history',
      JSON.stringify([
        { fileId: deck.id, name: deck.name, url: 'https://x/deck', role: 'writer', createdAt: 20 },
        { fileId: sheet.id, name: sheet.name, url: 'https://x/sheet', role: 'reader', createdAt: 10 },
      ]),
    );
    mounted = mountDrive(({ cmd }) => (cmd === 'revoke_drive_share_links' ? { ok: 0 } : { ok: null }), {
      trail: [MY_DRIVE],
      items: [],
    });
    fireEvent.click(screen.getByRole('button', { name: 'Lịch sử link đã chia sẻ' }));
    const dialog = screen.getByRole('dialog', { name: 'Lịch sử link đã chia sẻ' });
    const rows = () => [...dialog.querySelectorAll('.share-history-row')] as HTMLElement[];
    expect(rows().map((row) => row.querySelector('.share-history-meta')!.textContent)).toEqual([
      'Được chỉnh sửa • https://x/deck',
      'Chỉ xem • https://x/sheet',
    ]);

    fireEvent.click(within(rows()[1]).getByTitle('Copy link'));
    await waitFor(() => expect(mounted!.toasts).toEqual(['success: Đã copy link "Bảng lương.xlsx"']));
    expect(written).toEqual(['https://x/sheet']);

    fireEvent.click(within(rows()[1]).getByTitle('Thu hồi quyền chia sẻ công khai'));
    await waitFor(() => expect(rows().map((row) => row.querySelector('strong')!.textContent)).toEqual([deck.name]));
    expect(mounted.shell.commands).toEqual([{ cmd: 'revoke_drive_share_links', args: { fileIds: [sheet.id] } }]);
    expect(mounted.toasts[1]).toBe('success: Đã thu hồi quyền chia sẻ công khai của 0 mục');
    expect(storedHistory().map((entry) => entry.fileId)).toEqual([deck.id]);

    fireEvent.click(within(dialog).getByRole('button', { name: 'Xóa lịch sử cục bộ' }));
    expect(within(dialog).getByText('Chưa có link chia sẻ nào được tạo gần đây.')).toBeTruthy();
    expect(within(dialog).queryByRole('button', { name: 'Xóa lịch sử cục bộ' })).toBeNull();
    expect(storedHistory()).toEqual([]);
    expect(mounted.shell.commands).toEqual([{ cmd: 'revoke_drive_share_links', args: { fileIds: [sheet.id] } }]);
    fireEvent.click(within(dialog).getByRole('button', { name: 'Đóng' }));
    expect((dialog as HTMLDialogElement).open).toBe(false);
  });
});
