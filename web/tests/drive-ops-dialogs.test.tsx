import { act, cleanup, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import type { DriveFile } from '../src/lib/types';
import { installDialogPlatform } from './dialogPlatform';
import { driveFile, listedNames, mountDrive, MY_DRIVE, SHARED_WITH_ME, type Mounted } from './driveHarness';
import type { PostedCommand } from './nativeShell';

beforeAll(installDialogPlatform);

let mounted: Mounted | null = null;
afterEach(() => {
  cleanup();
  mounted?.shell.uninstall();
  mounted = null;
});

const dialogTitled = (title: string) => screen.getByRole('dialog', { name: title }) as HTMLDialogElement;
const isOpen = (title: string) => screen.queryByRole('dialog', { name: title }) !== null;

const report = driveFile({ id: 'file-report-01', name: 'Báo cáo quý 1.pdf', mimeType: 'application/pdf' });
const video = driveFile({ id: 'file-video-01', name: 'Phim tốt nghiệp.mp4', mimeType: 'video/mp4' });

describe('rename', () => {
  it.each([
    ['the same name', 'Báo cáo quý 1.pdf'],
    ['the same name between blanks', '  Báo cáo quý 1.pdf\u00a0 '],
    ['only blanks', '   '],
  ])('to %s closes the dialog without a command', async (_case, typed) => {
    mounted = mountDrive(() => ({ ok: null }), { trail: [MY_DRIVE], items: [report] });
    act(() => mounted!.probe.ops.renameItem(report));
    const dialog = dialogTitled('Đổi tên trên Google Drive');
    const input = within(dialog).getByLabelText('Tên mới') as HTMLInputElement;
    expect(input.id).toBe('rename-drive-input');
    expect(input.value).toBe('Báo cáo quý 1.pdf');
    expect(document.activeElement).toBe(input);
    fireEvent.change(input, { target: { value: typed } });
    fireEvent.submit(input.form!);
    await waitFor(() => expect(isOpen('Đổi tên trên Google Drive')).toBe(false));
    expect(mounted.shell.commands).toEqual([]);
    expect(mounted.probe.host.busy).toBe(false);
  });

  it('replaces the item with the answer and stores the list; a failure keeps the dialog', async () => {
    let reply: unknown = { error: 'Tên tệp không hợp lệ' };
    mounted = mountDrive(() => reply, { trail: [MY_DRIVE], items: [report, video] });
    act(() => mounted!.probe.ops.renameItem(report));
    const input = within(dialogTitled('Đổi tên trên Google Drive')).getByLabelText('Tên mới');
    fireEvent.change(input, { target: { value: '  Báo cáo quý 2.pdf ' } });
    fireEvent.click(screen.getByRole('button', { name: 'Lưu tên mới' }));
    await waitFor(() => expect(screen.getByRole('alert').textContent).toBe('Tên tệp không hợp lệ'));
    expect(isOpen('Đổi tên trên Google Drive')).toBe(true);

    reply = { ok: { ...report, name: 'Báo cáo quý 2.pdf' } };
    fireEvent.click(screen.getByRole('button', { name: 'Lưu tên mới' }));
    await waitFor(() => expect(isOpen('Đổi tên trên Google Drive')).toBe(false));
    expect(screen.queryByRole('alert')).toBeNull();
    expect(mounted.shell.commands.map((command) => command.args)).toEqual([
      { fileId: report.id, newName: 'Báo cáo quý 2.pdf' },
      { fileId: report.id, newName: 'Báo cáo quý 2.pdf' },
    ]);
    expect(listedNames()).toEqual(['Báo cáo quý 2.pdf', 'Phim tốt nghiệp.mp4']);
    expect(mounted.probe.cache.get('root')?.map((item) => item.name)).toEqual(['Báo cáo quý 2.pdf', 'Phim tốt nghiệp.mp4']);
    expect(mounted.toasts).toEqual(['success: Đã đổi tên thành "Báo cáo quý 2.pdf"']);
  });
});

describe('move picker', () => {
  // My Drive root: the moved folder "Dự án", the folders "Lưu trữ" and "Ảnh", a file.
  // Inside "Lưu trữ": the moved file's own folder "Hợp đồng" (moved too) and "2024".
  const project = driveFile({ id: 'folder-project', name: 'Dự án', isFolder: true });
  const contracts = driveFile({ id: 'folder-contracts', name: 'Hợp đồng', isFolder: true, parents: ['folder-archive'] });
  const archive = driveFile({ id: 'folder-archive', name: 'Lưu trữ', isFolder: true });
  const photos = driveFile({ id: 'folder-photos', name: 'Ảnh', isFolder: true });
  const year = driveFile({ id: 'folder-2024', name: '2024', isFolder: true, parents: ['folder-archive'] });
  const listings: Record<string, DriveFile[]> = {
    root: [project, archive, report, photos],
    'folder-archive': [contracts, year, video],
    'folder-2024': [],
  };
  const respond = ({ cmd, args }: PostedCommand) => {
    if (cmd === 'list_drive_files') return { ok: listings[args.folderId as string] };
    if (cmd === 'move_drive_files') return { ok: (args.fileIds as string[]).map((id) => driveFile({ id, parents: [args.targetParentId as string] })) };
    return { ok: null };
  };
  const folderButtons = (dialog: HTMLElement) =>
    [...dialog.querySelectorAll('.move-folder-list .move-folder-item')].map((node) => node.textContent);

  it('never lists the moved items, at any level, and moves into the chosen folder', async () => {
    mounted = mountDrive(respond, {
      trail: [MY_DRIVE],
      items: [project, contracts, report],
      selected: [project.id, contracts.id, report.id],
    });
    act(() => mounted!.probe.ops.moveItems([project, contracts]));
    const dialog = dialogTitled('Di chuyển 2 mục tới thư mục...');
    expect(within(dialog).getByText('Đang tải danh sách thư mục...')).toBeTruthy();
    await waitFor(() => expect(folderButtons(dialog)).toEqual(['Lưu trữ', 'Ảnh']));
    expect(within(dialog).getByRole('button', { name: 'Di chuyển vào "My Drive"' })).toBeTruthy();

    fireEvent.click(within(dialog).getByRole('button', { name: 'Lưu trữ' }));
    await waitFor(() => expect(folderButtons(dialog)).toEqual(['2024']));
    fireEvent.click(within(dialog).getByRole('button', { name: '2024' }));
    await waitFor(() => expect(within(dialog).getByText('Không có thư mục con bên trong.')).toBeTruthy());
    // Back to "Lưu trữ" through its crumb: the trail is cut after it.
    fireEvent.click(within(dialog.querySelector('.move-picker-trail') as HTMLElement).getByRole('button', { name: 'Lưu trữ' }));
    await waitFor(() => expect(folderButtons(dialog)).toEqual(['2024']));
    expect(
      [...dialog.querySelectorAll('.move-picker-trail button')].map((node) => node.textContent),
    ).toEqual(['My Drive', 'Lưu trữ']);

    fireEvent.click(within(dialog).getByRole('button', { name: 'Di chuyển vào "Lưu trữ"' }));
    await waitFor(() => expect(isOpen('Di chuyển 2 mục tới thư mục...')).toBe(false));
    expect(mounted.shell.commands.map(({ cmd, args }) => [cmd, args])).toEqual([
      ['list_drive_files', { folderId: 'root', searchQuery: null }],
      ['list_drive_files', { folderId: 'folder-archive', searchQuery: null }],
      ['list_drive_files', { folderId: 'folder-2024', searchQuery: null }],
      ['list_drive_files', { folderId: 'folder-archive', searchQuery: null }],
      ['move_drive_files', { fileIds: [project.id, contracts.id], targetParentId: 'folder-archive' }],
    ]);
    expect(listedNames()).toEqual(['Báo cáo quý 1.pdf']);
    expect(mounted.probe.cache.get('root')?.map((item) => item.id)).toEqual([report.id]);
    expect(mounted.probe.host.selectedVisibleItems.map((item) => item.id)).toEqual([report.id]);
    expect(mounted.toasts).toEqual(['success: Đã di chuyển 2 mục tới "Lưu trữ"']);
  });

  it('starts at My Drive from the shared tab and, into the open folder, keeps the list but reports', async () => {
    const opened = [SHARED_WITH_ME, { id: 'folder-archive', name: 'Lưu trữ' }];
    mounted = mountDrive(respond, { trail: opened, items: [video] });
    act(() => mounted!.probe.ops.moveItems([video]));
    const dialog = dialogTitled('Di chuyển 1 mục tới thư mục...');
    await waitFor(() => expect(folderButtons(dialog)).toEqual(['Dự án', 'Lưu trữ', 'Ảnh']));
    fireEvent.click(within(dialog).getByRole('button', { name: 'Lưu trữ' }));
    await waitFor(() => expect(folderButtons(dialog)).toEqual(['Hợp đồng', '2024']));
    fireEvent.click(within(dialog).getByRole('button', { name: 'Di chuyển vào "Lưu trữ"' }));
    await waitFor(() => expect(isOpen('Di chuyển 1 mục tới thư mục...')).toBe(false));
    expect(listedNames()).toEqual(['Phim tốt nghiệp.mp4']);
    expect(mounted.probe.cache.has('folder-archive')).toBe(false);
    expect(mounted.toasts).toEqual(['success: Đã di chuyển 1 mục tới "Lưu trữ"']);
  });

  it('a failed move keeps the dialog open with the failure in the banner', async () => {
    mounted = mountDrive(
      ({ cmd }) => (cmd === 'list_drive_files' ? { ok: [archive] } : { error: 'Insufficient permissions (403)' }),
      { trail: [MY_DRIVE], items: [report] },
    );
    act(() => mounted!.probe.ops.moveItems([report]));
    const dialog = dialogTitled('Di chuyển 1 mục tới thư mục...');
    await waitFor(() => expect(folderButtons(dialog)).toEqual(['Lưu trữ']));
    fireEvent.click(within(dialog).getByRole('button', { name: 'Di chuyển vào "My Drive"' }));
    await waitFor(() => expect(screen.getByRole('alert').textContent).toBe(
      'Bạn không có quyền thực hiện thao tác này (tệp có thể do người khác sở hữu hoặc bạn chỉ có quyền xem).',
    ));
    expect(dialog.open).toBe(true);
    expect(listedNames()).toEqual(['Báo cáo quý 1.pdf']);
  });
});

describe('new folder', () => {
  it('creates the trimmed name in the open folder, then reloads it', async () => {
    const created = driveFile({ id: 'folder-new', name: 'Backup Video 4K', isFolder: true, parents: ['folder-work'] });
    mounted = mountDrive(
      ({ cmd }) => (cmd === 'create_drive_folder' ? { ok: created } : { ok: [created, report] }),
      { trail: [MY_DRIVE, { id: 'folder-work', name: 'Công việc' }], items: [report] },
    );
    act(() => mounted!.probe.ops.openCreateFolder());
    const dialog = dialogTitled('Tạo thư mục mới trên Google Drive');
    const input = within(dialog).getByLabelText('Tên thư mục') as HTMLInputElement;
    expect(input.id).toBe('new-folder-input');
    expect(input.placeholder).toBe('Ví dụ: Backup Video 4K');
    expect(document.activeElement).toBe(input);
    // A blank name sends nothing.
    fireEvent.change(input, { target: { value: '   ' } });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Tạo thư mục' }));
    expect(mounted.shell.commands).toEqual([]);

    fireEvent.change(input, { target: { value: ' Backup Video 4K ' } });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Tạo thư mục' }));
    await waitFor(() => expect(listedNames()).toEqual(['Backup Video 4K', 'Báo cáo quý 1.pdf']));
    expect(dialog.open).toBe(false);
    expect(mounted.shell.commands).toEqual([
      { cmd: 'create_drive_folder', args: { name: 'Backup Video 4K', parentId: 'folder-work' } },
      { cmd: 'list_drive_files', args: { folderId: 'folder-work', searchQuery: null } },
    ]);
    expect(mounted.toasts).toEqual(['success: Đã tạo thư mục "Backup Video 4K"']);
    expect(mounted.probe.host.busy).toBe(false);
  });
});
