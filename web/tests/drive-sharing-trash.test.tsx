import { act, cleanup, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { resetShareHistoryStore } from '../src/views/drive/shareHistory';
import { installDialogPlatform } from './dialogPlatform';
import { driveFile, listedNames, mountDrive, TRASH, type Mounted } from './driveHarness';

beforeAll(installDialogPlatform);
beforeEach(() => {
  window.localStorage.clear();
  resetShareHistoryStore();
});

let mounted: Mounted | null = null;
afterEach(() => {
  cleanup();
  mounted?.shell.uninstall();
  mounted = null;
});

const draft = driveFile({ id: 'file-draft-0001', name: 'Bản nháp.docx' });
const song = driveFile({ id: 'file-song-00001', name: 'Bài hát.mp3' });
const old = driveFile({ id: 'folder-old-0001', name: 'Thư mục cũ', isFolder: true });

const restoreHeader = () => screen.getByRole('button', { name: /^Khôi phục \(/ }) as HTMLButtonElement;

describe('restore', () => {
  it('restores the selected items: rows go at once and the toast shows the back end count', async () => {
    mounted = mountDrive(() => ({ ok: 1 }), { trail: [TRASH], items: [draft, song, old], selected: [draft.id, old.id] });
    expect(restoreHeader().textContent).toBe('Khôi phục (2)');
    expect(restoreHeader().title).toBe('Khôi phục 2 mục từ Thùng rác');
    fireEvent.click(restoreHeader());
    await waitFor(() => expect(listedNames()).toEqual(['Bài hát.mp3']));
    expect(mounted.shell.commands).toEqual([{ cmd: 'restore_drive_files', args: { fileIds: [draft.id, old.id] } }]);
    expect(mounted.probe.cache.get('trash')?.map((item) => item.id)).toEqual([song.id]);
    expect(mounted.toasts).toEqual(['success: Đã khôi phục 1 mục từ Thùng rác']);
    expect(restoreHeader().textContent).toBe('Khôi phục (0)');
    expect(restoreHeader().disabled).toBe(true);
  });

  it("a row's restore acts on its item; a failure leaves the list and shows the text", async () => {
    let reply: unknown = { error: 'File not found: file-song-00001 (404)' };
    mounted = mountDrive(() => reply, { trail: [TRASH], items: [draft, song] });
    const songRow = document.querySelector(`li[data-id="${song.id}"]`) as HTMLElement;
    fireEvent.click(within(songRow).getByTitle('Khôi phục Bài hát.mp3'));
    await screen.findByRole('alert');
    expect(screen.getByRole('alert').textContent).toBe(
      'Không tìm thấy tệp hoặc thư mục trên Google Drive (có thể đã bị xóa hoặc thu hồi quyền).',
    );
    expect(listedNames()).toEqual(['Bản nháp.docx', 'Bài hát.mp3']);

    reply = { ok: 1 };
    fireEvent.click(within(songRow).getByTitle('Khôi phục Bài hát.mp3'));
    await waitFor(() => expect(listedNames()).toEqual(['Bản nháp.docx']));
    expect(screen.queryByRole('alert')).toBeNull();
    expect(mounted.shell.commands.map((command) => command.args)).toEqual([
      { fileIds: [song.id] },
      { fileIds: [song.id] },
    ]);
  });

  it("a row's permanent delete opens the delete dialog with the box ticked", () => {
    mounted = mountDrive(() => ({ ok: null }), { trail: [TRASH], items: [draft] });
    fireEvent.click(screen.getByRole('button', { name: 'Xóa vĩnh viễn Bản nháp.docx' }));
    const dialog = screen.getByRole('dialog', { name: 'Xóa mục trên Google Drive' });
    expect((within(dialog).getByRole('checkbox') as HTMLInputElement).checked).toBe(true);
    expect(within(dialog).getByRole('button', { name: 'Xóa vĩnh viễn' })).toBeTruthy();
  });
});

describe('empty trash', () => {
  const title = 'Dọn sạch Thùng rác Google Drive?';

  it('is disabled with an empty trash', () => {
    mounted = mountDrive(() => ({ ok: null }), { trail: [TRASH], items: [] });
    expect((screen.getByRole('button', { name: 'Dọn sạch' }) as HTMLButtonElement).disabled).toBe(true);
  });

  it('empties the list and forgets the cached trash after confirming', async () => {
    let answer: (value: unknown) => void = () => undefined;
    mounted = mountDrive(() => new Promise((resolve) => (answer = resolve)), {
      trail: [TRASH],
      items: [draft, song],
      selected: [song.id],
    });
    const empty = screen.getByRole('button', { name: 'Dọn sạch' });
    expect(empty.title).toBe('Xóa vĩnh viễn toàn bộ Thùng rác');
    fireEvent.click(empty);
    const dialog = screen.getByRole('dialog', { name: title }) as HTMLDialogElement;
    expect(
      within(dialog).getByText('Toàn bộ tệp và thư mục trong Thùng rác sẽ bị xóa vĩnh viễn ngay lập tức và KHÔNG thể khôi phục.'),
    ).toBeTruthy();
    fireEvent.click(within(dialog).getByRole('button', { name: 'Xóa vĩnh viễn tất cả' }));
    expect((await within(dialog).findByRole('button', { name: 'Đang dọn...' }) as HTMLButtonElement).disabled).toBe(true);
    expect((within(dialog).getByRole('button', { name: 'Hủy' }) as HTMLButtonElement).disabled).toBe(true);
    await act(async () => answer({ ok: null }));
    await waitFor(() => expect(dialog.open).toBe(false));
    expect(mounted.shell.commands).toEqual([{ cmd: 'empty_drive_trash', args: {} }]);
    expect(listedNames()).toEqual([]);
    expect(mounted.probe.host.selectedVisibleItems).toEqual([]);
    expect(mounted.probe.calls).toEqual(['forget:trash']);
    expect(mounted.toasts).toEqual(['success: Đã dọn sạch Thùng rác Google Drive']);
  });

  it('a failure closes the dialog and shows the text, keeping the list', async () => {
    mounted = mountDrive(() => ({ error: 'Lỗi máy chủ Google (500)' }), { trail: [TRASH], items: [draft] });
    fireEvent.click(screen.getByRole('button', { name: 'Dọn sạch' }));
    const dialog = screen.getByRole('dialog', { name: title }) as HTMLDialogElement;
    fireEvent.click(within(dialog).getByRole('button', { name: 'Xóa vĩnh viễn tất cả' }));
    await waitFor(() => expect(dialog.open).toBe(false));
    expect(screen.getByRole('alert').textContent).toBe('Lỗi máy chủ Google (500)');
    expect(listedNames()).toEqual(['Bản nháp.docx']);
    expect(mounted.probe.calls).toEqual([]);
  });
});
