import { act, cleanup, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import type { DriveCrumb } from '../src/views/drive/driveHost';
import { installDialogPlatform } from './dialogPlatform';
import {
  driveFile,
  listedNames,
  mountDrive,
  MY_DRIVE,
  SHARED_DRIVES,
  SHARED_WITH_ME,
  TRASH,
  type Mounted,
} from './driveHarness';

beforeAll(installDialogPlatform);

let mounted: Mounted | null = null;
afterEach(() => {
  cleanup();
  mounted?.shell.uninstall();
  mounted = null;
});

const photo = driveFile({ id: 'file-photo-0001', name: 'Ảnh kỷ yếu.jpg', mimeType: 'image/jpeg' });
const album = driveFile({ id: 'folder-album-01', name: 'Album 2025', isFolder: true });

const deleteDialog = () => document.querySelector('dialog.delete-dialog') as HTMLDialogElement;

const SHARED_EXPLANATION =
  'Thao tác này sẽ thu hồi quyền chia sẻ gắn với email của bạn để gỡ mục khỏi danh sách Được chia sẻ (không xóa tệp gốc của người chia sẻ). Tệp chia sẻ qua link công khai cần gỡ trực tiếp trên drive.google.com.';
const TRASH_EXPLANATION = 'Mặc định các mục sẽ được chuyển vào Thùng rác Google Drive (có thể khôi phục trong 30 ngày).';
const PERMANENT_EXPLANATION = 'Các mục bên dưới sẽ bị xóa vĩnh viễn ngay lập tức và KHÔNG thể khôi phục.';

describe('delete dialog by place', () => {
  // place, trail, heading for two items, explanation, permanent box (null: not shown), confirm,
  // command sent, success toast.
  it.each<[string, DriveCrumb[], string, string, boolean | null, string, { cmd: string; args: unknown }, string]>([
    [
      'a folder of My Drive',
      [MY_DRIVE, { id: 'folder-work', name: 'Công việc' }],
      'Xóa 2 mục trên Google Drive',
      TRASH_EXPLANATION,
      false,
      'Chuyển vào Thùng rác',
      { cmd: 'delete_drive_files', args: { fileIds: [photo.id, album.id], permanent: false } },
      'success: Đã chuyển 2 mục vào Thùng rác',
    ],
    [
      'the trash',
      [TRASH],
      'Xóa 2 mục trên Google Drive',
      PERMANENT_EXPLANATION,
      true,
      'Xóa vĩnh viễn',
      { cmd: 'delete_drive_files', args: { fileIds: [photo.id, album.id], permanent: true } },
      'success: Đã xóa vĩnh viễn 2 mục',
    ],
    [
      'the shared-with-me list',
      [SHARED_WITH_ME],
      'Gỡ 2 mục khỏi Được chia sẻ',
      SHARED_EXPLANATION,
      null,
      'Gỡ khỏi Được chia sẻ',
      { cmd: 'remove_shared_drive_files', args: { fileIds: [photo.id, album.id], userEmail: 'an@example.com' } },
      'success: Đã gỡ 2 mục khỏi Được chia sẻ',
    ],
    [
      'a folder below shared-with-me',
      [SHARED_WITH_ME, { id: 'folder-team', name: 'Nhóm dự án' }],
      'Gỡ 2 mục khỏi Được chia sẻ',
      SHARED_EXPLANATION,
      null,
      'Gỡ khỏi Được chia sẻ',
      { cmd: 'remove_shared_drive_files', args: { fileIds: [photo.id, album.id], userEmail: 'an@example.com' } },
      'success: Đã gỡ 2 mục khỏi Được chia sẻ',
    ],
    [
      'a shared drive',
      [SHARED_DRIVES, { id: '0AbcSharedDrive', name: 'Phòng thiết kế' }],
      'Xóa 2 mục trên Google Drive',
      TRASH_EXPLANATION,
      false,
      'Chuyển vào Thùng rác',
      { cmd: 'delete_drive_files', args: { fileIds: [photo.id, album.id], permanent: false } },
      'success: Đã chuyển 2 mục vào Thùng rác',
    ],
  ])('in %s', async (_place, trail, heading, explanation, box, confirm, command, success) => {
    mounted = mountDrive(({ args }) => ({ ok: { deletedIds: args.fileIds, failed: [] } }), {
      trail,
      items: [photo, album],
      selected: [photo.id, album.id],
    });
    act(() => mounted!.probe.ops.askDelete());
    const dialog = deleteDialog();
    expect(dialog.open).toBe(true);
    expect(mounted.probe.calls).toEqual(['closePreview']);
    const view = within(dialog);
    expect(view.getByRole('heading').textContent).toBe(heading);
    expect(dialog.getAttribute('aria-labelledby')).toBe(view.getByRole('heading').id);
    expect(view.getByText(explanation)).toBeTruthy();
    const checkbox = dialog.querySelector('.delete-permanent-box input') as HTMLInputElement | null;
    expect(checkbox?.checked ?? null).toBe(box);
    expect([...dialog.querySelectorAll('.delete-preview-list li')].map((li) => li.textContent)).toEqual([
      '[Tệp] Ảnh kỷ yếu.jpg',
      '[Thư mục] Album 2025',
    ]);

    fireEvent.click(view.getByRole('button', { name: confirm }));
    await waitFor(() => expect(dialog.open).toBe(false));
    expect(mounted.shell.commands).toEqual([command]);
    expect(listedNames()).toEqual([]);
    expect(mounted.probe.cache.get(trail[trail.length - 1].id)).toEqual([]);
    expect(mounted.toasts).toEqual([success]);
  });

  it('a ticked box makes a trash delete permanent, and closing forgets it', async () => {
    mounted = mountDrive(({ args }) => ({ ok: { deletedIds: args.fileIds, failed: [] } }), {
      trail: [MY_DRIVE],
      items: [photo],
    });
    act(() => mounted!.probe.ops.askDelete([photo]));
    const view = within(deleteDialog());
    expect(view.getByRole('heading').textContent).toBe('Xóa mục trên Google Drive');
    fireEvent.click(view.getByRole('checkbox'));
    expect(deleteDialog().querySelector('.delete-permanent-box')!.className).toBe('delete-permanent-box active');
    expect(view.getByText(PERMANENT_EXPLANATION)).toBeTruthy();
    fireEvent.click(view.getByRole('button', { name: 'Hủy' }));
    expect(deleteDialog().open).toBe(false);
    expect(deleteDialog().returnValue).toBe('');

    act(() => mounted!.probe.ops.askDelete([photo]));
    expect((within(deleteDialog()).getByRole('checkbox') as HTMLInputElement).checked).toBe(false);
    fireEvent.click(within(deleteDialog()).getByRole('checkbox'));
    fireEvent.click(within(deleteDialog()).getByRole('button', { name: 'Xóa vĩnh viễn' }));
    await waitFor(() => expect(deleteDialog().open).toBe(false));
    expect(mounted.shell.commands).toEqual([
      { cmd: 'delete_drive_files', args: { fileIds: [photo.id], permanent: true } },
    ]);
  });

  it('of six items where two fail removes four rows and names the first failure plainly', async () => {
    const six = Array.from({ length: 6 }, (_, index) =>
      driveFile({ id: `file-video-000${index + 1}`, name: `Video ${index + 1}.mp4` }),
    );
    mounted = mountDrive(
      () => ({
        ok: {
          deletedIds: [six[0].id, six[2].id, six[3].id, six[5].id],
          failed: [
            `${six[1].id}: Dữ liệu đầu vào không hợp lệ: The user does not have permission (cannotModifyFile)`,
            `${six[4].id}: File not found: ${six[4].id}`,
          ],
        },
      }),
      { trail: [MY_DRIVE], items: six, selected: six.map((item) => item.id) },
    );
    act(() => mounted!.probe.ops.askDelete());
    const dialog = deleteDialog();
    expect(within(dialog).getByRole('heading').textContent).toBe('Xóa 6 mục trên Google Drive');
    expect([...dialog.querySelectorAll('.delete-preview-list li')].map((li) => li.textContent)).toEqual([
      '[Tệp] Video 1.mp4',
      '[Tệp] Video 2.mp4',
      '[Tệp] Video 3.mp4',
      '[Tệp] Video 4.mp4',
      '[Tệp] Video 5.mp4',
      '... và 1 mục khác',
    ]);
    expect(dialog.querySelector('.delete-more')!.textContent).toBe('... và 1 mục khác');

    fireEvent.click(within(dialog).getByRole('button', { name: 'Chuyển vào Thùng rác' }));
    await waitFor(() => expect(dialog.open).toBe(false));
    expect(listedNames()).toEqual(['Video 2.mp4', 'Video 5.mp4']);
    expect(screen.getByRole('alert').textContent).toBe(
      'Không thể xóa 2 mục: Bạn không có quyền thực hiện thao tác này (tệp có thể do người khác sở hữu hoặc bạn chỉ có quyền xem).',
    );
    expect(mounted.toasts).toEqual(['success: Đã chuyển 4 mục vào Thùng rác']);
    // The deleted ids left the selection; the two that failed stay selected.
    expect(mounted.probe.host.selectedVisibleItems.map((item) => item.id)).toEqual([six[1].id, six[4].id]);
  });

  it('a failed remove-from-shared says "gỡ"; a rejected command closes the dialog with its text', async () => {
    let reply: unknown = { ok: { deletedIds: [], failed: ['1AbCdEfGhIjK: Cannot remove: open drive.google.com'] } };
    mounted = mountDrive(() => reply, { trail: [SHARED_WITH_ME], items: [photo] });
    act(() => mounted!.probe.ops.askDelete([photo]));
    fireEvent.click(within(deleteDialog()).getByRole('button', { name: 'Gỡ khỏi Được chia sẻ' }));
    await waitFor(() => expect(deleteDialog().open).toBe(false));
    expect(screen.getByRole('alert').textContent).toBe('Không thể gỡ 1 mục: Cannot remove: open drive.google.com');
    expect(listedNames()).toEqual(['Ảnh kỷ yếu.jpg']);
    expect(mounted.toasts).toEqual([]);

    reply = { error: 'Lỗi mạng: hết thời gian chờ' };
    act(() => mounted!.probe.ops.askDelete([photo]));
    expect(screen.queryByRole('alert')).toBeNull();
    fireEvent.click(within(deleteDialog()).getByRole('button', { name: 'Gỡ khỏi Được chia sẻ' }));
    await waitFor(() => expect(deleteDialog().open).toBe(false));
    expect(screen.getByRole('alert').textContent).toBe('Lỗi mạng: hết thời gian chờ');
    expect(listedNames()).toEqual(['Ảnh kỷ yếu.jpg']);
  });

  it('while busy the confirm reads "Đang xóa..." and a second delete is refused', async () => {
    let answer: (value: unknown) => void = () => undefined;
    mounted = mountDrive(() => new Promise((resolve) => (answer = resolve)), { trail: [MY_DRIVE], items: [photo, album] });
    act(() => mounted!.probe.ops.askDelete([photo]));
    fireEvent.click(within(deleteDialog()).getByRole('button', { name: 'Chuyển vào Thùng rác' }));
    const busyButton = await within(deleteDialog()).findByRole('button', { name: 'Đang xóa...' });
    expect((busyButton as HTMLButtonElement).disabled).toBe(true);
    expect((within(deleteDialog()).getByRole('button', { name: 'Hủy' }) as HTMLButtonElement).disabled).toBe(true);
    act(() => mounted!.probe.ops.askDelete([album]));
    expect(within(deleteDialog()).getByText('Ảnh kỷ yếu.jpg', { exact: false })).toBeTruthy();
    await act(async () => answer({ ok: { deletedIds: [photo.id], failed: [] } }));
    await waitFor(() => expect(deleteDialog().open).toBe(false));
    expect(mounted.shell.commands).toEqual([
      { cmd: 'delete_drive_files', args: { fileIds: [photo.id], permanent: false } },
    ]);
    expect(listedNames()).toEqual(['Album 2025']);
  });
});
