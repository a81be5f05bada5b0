import { act, cleanup, screen } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import type { DriveCrumb } from '../src/views/drive/driveHost';
import { installDialogPlatform } from './dialogPlatform';
import { driveFile, mountDrive, MY_DRIVE, SHARED_DRIVES, SHARED_WITH_ME, TRASH, type Mounted } from './driveHarness';

beforeAll(installDialogPlatform);
beforeEach(() => window.localStorage.clear());

let mounted: Mounted | null = null;
afterEach(() => {
  cleanup();
  mounted?.shell.uninstall();
  mounted = null;
});

const work: DriveCrumb = { id: 'folder-work', name: 'Công việc' };
const clip = driveFile({
  id: 'file-clip-01',
  name: 'Phỏng vấn.mov',
  mimeType: 'video/quicktime',
  size: 734_003_200,
  md5Checksum: 'a1b2c3',
});
const raws = driveFile({ id: 'folder-raws', name: 'RAW gốc', isFolder: true, size: 0 });

describe('download', () => {
  // stored last folder, local pane folder, dialog answer, default path expected, target sent
  it.each<[string, string | null, string | null, unknown, string | null, string | null]>([
    ['a stored last folder wins over the local pane', '/home/an/Phim', '/home/an/Tài liệu', '/home/an/Phim', '/home/an/Phim', '/home/an/Phim'],
    ['the local pane folder without a stored one', null, '/home/an/Tài liệu', '/media/an/Ổ ngoài', '/home/an/Tài liệu', '/media/an/Ổ ngoài'],
    ['no default folder at all', null, null, '/home/an/Tải về', null, '/home/an/Tải về'],
    ['a cancelled dialog', '/home/an/Phim', null, null, '/home/an/Phim', null],
    ['a list instead of one path', null, null, ['/a', '/b'], null, null],
  ])('%s', async (_case, stored, localPath, answer, defaultPath, target) => {
    if (stored !== null) window.localStorage.setItem('zephlane-last-download-dir', stored);
    mounted = mountDrive(
      ({ cmd }) => (cmd === 'shell:dialog_open' ? { ok: answer } : { ok: [] }),
      { trail: [MY_DRIVE, work], items: [clip, raws], selected: [raws.id, clip.id], localPath },
    );
    await act(() => mounted!.probe.ops.downloadItems());

    const dialogArgs = defaultPath === null
      ? { directory: true, multiple: false, title: 'Chọn thư mục lưu file tải về' }
      : { directory: true, multiple: false, defaultPath, title: 'Chọn thư mục lưu file tải về' };
    expect(mounted.shell.commands[0]).toEqual({ cmd: 'shell:dialog_open', args: dialogArgs });
    if (target === null) {
      expect(mounted.shell.commands.slice(1)).toEqual([]);
      expect(window.localStorage.getItem('zephlane-last-download-dir')).toBe(stored);
      expect(mounted.probe.calls).toEqual([]);
      return;
    }
    // Items in the view's order, each key in the order the back end documents.
    expect(mounted.shell.texts[1]).toBe(
      JSON.stringify({
        cmd: 'enqueue_downloads',
        args: {
          items: [
            { fileId: 'file-clip-01', name: 'Phỏng vấn.mov', size: 734_003_200, mimeType: 'video/quicktime', md5Checksum: 'a1b2c3', isFolder: false },
            { fileId: 'folder-raws', name: 'RAW gốc', size: 0, mimeType: 'application/vnd.google-apps.folder', md5Checksum: null, isFolder: true },
          ],
          targetDir: target,
        },
      }),
    );
    expect(window.localStorage.getItem('zephlane-last-download-dir')).toBe(target);
    expect(mounted.toasts).toEqual(['success: Đã thêm 2 mục vào hàng đợi tải xuống']);
    expect(mounted.probe.calls).toEqual(['enqueued']);
    expect(mounted.probe.host.busy).toBe(false);
  });

  it('a failed enqueue shows its text and takes nobody to the transfers', async () => {
    mounted = mountDrive(
      ({ cmd }) => (cmd === 'shell:dialog_open' ? { ok: '/home/an/Phim' } : { error: 'Hàng đợi đã đầy' }),
      { trail: [MY_DRIVE], items: [clip] },
    );
    await act(() => mounted!.probe.ops.downloadItems([clip]));
    expect(screen.getByRole('alert').textContent).toBe('Hàng đợi đã đầy');
    expect(mounted.probe.calls).toEqual([]);
    expect(mounted.probe.host.busy).toBe(false);
  });
});

describe('uploads', () => {
  it.each<[string, boolean, unknown, string[] | null]>([
    ['one picked file', false, '/home/an/Ảnh/biển.jpg', ['/home/an/Ảnh/biển.jpg']],
    ['two picked folders', true, ['/home/an/Dự án A', '/home/an/Dự án B'], ['/home/an/Dự án A', '/home/an/Dự án B']],
    ['a cancelled picker', true, null, null],
  ])('%s', async (_case, directory, answer, sent) => {
    mounted = mountDrive(
      ({ cmd }) => (cmd === 'shell:dialog_open' ? { ok: answer } : { ok: [] }),
      { trail: [MY_DRIVE, work], items: [] },
    );
    await act(() => mounted!.probe.ops.pickAndUpload(directory));
    expect(mounted.shell.commands).toEqual([
      { cmd: 'shell:dialog_open', args: { multiple: true, directory } },
      ...(sent === null ? [] : [{ cmd: 'enqueue_uploads', args: { paths: sent, driveParentId: 'folder-work' } }]),
    ]);
    expect(mounted.toasts).toEqual(
      sent === null ? [] : [`success: Đã thêm ${sent.length} mục vào hàng đợi tải lên "Công việc"`],
    );
    expect(mounted.probe.calls).toEqual(sent === null ? [] : ['enqueued']);
  });

  it("the local pane's paths go to the open folder; a failure stays in the banner", async () => {
    let reply: unknown = { ok: [] };
    mounted = mountDrive(() => reply, { trail: [MY_DRIVE], items: [] });
    await act(() => mounted!.probe.ops.uploadLocalPaths([]));
    expect(mounted.shell.commands).toEqual([]);
    await act(() => mounted!.probe.ops.uploadLocalPaths(['/home/an/a.txt', '/home/an/b.txt']));
    expect(mounted.shell.commands).toEqual([
      { cmd: 'enqueue_uploads', args: { paths: ['/home/an/a.txt', '/home/an/b.txt'], driveParentId: 'root' } },
    ]);
    expect(mounted.toasts).toEqual(['success: Đã thêm 2 mục vào hàng đợi tải lên "Drive của tôi"']);

    reply = { error: 'Không đọc được tệp' };
    await act(() => mounted!.probe.ops.uploadLocalPaths(['/home/an/c.txt']));
    expect(screen.getByRole('alert').textContent).toBe('Không đọc được tệp');
    expect(mounted.probe.calls).toEqual(['enqueued']);
  });
});

describe('zip and upload', () => {
  const request = {
    paths: ['/home/an/Ảnh'],
    archiveName: 'Ảnh.zip',
    compressionLevel: 'balanced' as const,
    keepLocalCopy: true,
    localDir: '/home/an',
  };

  it('hands the request over with the open folder, leaving busy alone', async () => {
    mounted = mountDrive(() => ({ ok: '8c1f5e0a-3b7d-4e29-9a61-2f4b7c9d0e13' }), { trail: [MY_DRIVE, work], items: [] });
    await act(() => mounted!.probe.ops.compressAndUpload(request));
    expect(mounted.shell.commands).toEqual([
      { cmd: 'compress_and_enqueue_upload', args: { ...request, driveParentId: 'folder-work' } },
    ]);
    expect(mounted.probe.calls).toEqual([]);
  });

  it('a failure shows in the banner and fails the caller too', async () => {
    mounted = mountDrive(() => ({ error: 'Tên tệp nén không hợp lệ' }), { trail: [MY_DRIVE], items: [] });
    let rejected: unknown = null;
    await act(() => mounted!.probe.ops.compressAndUpload(request).catch((reason) => void (rejected = reason)));
    expect(rejected).toBe('Tên tệp nén không hợp lệ');
    expect(screen.getByRole('alert').textContent).toBe('Tên tệp nén không hợp lệ');
  });
});

describe('places that take no files', () => {
  const BLOCKED = 'Chỉ upload được vào My Drive hoặc Bộ nhớ dùng chung';
  const zip = {
    paths: ['/home/an/Ảnh'],
    archiveName: 'Ảnh.zip',
    compressionLevel: 'balanced' as const,
    keepLocalCopy: true,
    localDir: '/home/an',
  };

  // Each way local files reach the open place; none of them sends a command there.
  it.each<[string, DriveCrumb, (mounted: Mounted) => Promise<unknown>, string[], string | null]>([
    ['picked files, in the trash', TRASH, (m) => m.probe.ops.pickAndUpload(false), ['info: ' + BLOCKED], null],
    ['picked folders, in the shared-with-me list', SHARED_WITH_ME, (m) => m.probe.ops.pickAndUpload(true), ['info: ' + BLOCKED], null],
    ["the local pane's paths, in the trash", TRASH, (m) => m.probe.ops.uploadLocalPaths(['/home/an/a.txt']), ['info: ' + BLOCKED], null],
    ["the local pane's zip, in the trash", TRASH, (m) => m.probe.ops.compressAndUpload(zip), [], BLOCKED],
    ["the local pane's zip, in the shared drives list", SHARED_DRIVES, (m) => m.probe.ops.compressAndUpload(zip), [], BLOCKED],
  ])('%s', async (_case, place, start, toasts, failure) => {
    mounted = mountDrive(
      ({ cmd }) => (cmd === 'shell:dialog_open' ? { ok: ['/home/an/a.txt'] } : { ok: 'job-id' }),
      { trail: [place], items: [] },
    );
    let rejected: unknown = null;
    await act(() => start(mounted!).catch((reason) => void (rejected = reason)));
    expect(mounted.shell.commands.filter((command) => command.cmd !== 'shell:dialog_open')).toEqual([]);
    expect(mounted.toasts).toEqual(toasts);
    // The zip's failure reaches the local pane, which keeps its dialog open, and the banner.
    expect(rejected).toBe(failure);
    if (failure !== null) expect(screen.getByRole('alert').textContent).toBe(failure);
    expect(mounted.probe.calls).toEqual([]);
  });
});

describe('folder sync', () => {
  it.each<[string, DriveCrumb[], unknown, string[], string[]]>([
    ['in the shared drives list', [SHARED_DRIVES], null, ['info: Hãy mở một thư mục trong My Drive hoặc Bộ nhớ dùng chung để đồng bộ lên.'], []],
    ['in the trash', [TRASH], null, ['info: Hãy mở một thư mục trong My Drive hoặc Bộ nhớ dùng chung để đồng bộ lên.'], []],
    ['with new files', [MY_DRIVE, work], { queuedCount: 3, skippedCount: 5 }, ['success: Đồng bộ: đã thêm 3 tệp mới/thay đổi (bỏ qua 5 tệp trùng)'], ['enqueued']],
    ['below shared-with-me, nothing new', [SHARED_WITH_ME, work], { queuedCount: 0, skippedCount: 8 }, ['info: Thư mục đã khớp với Drive (bỏ qua 8 tệp trùng nhau)'], []],
  ])('%s', async (_case, trail, answer, toasts, calls) => {
    mounted = mountDrive(() => ({ ok: answer }), { trail, items: [] });
    await act(() => mounted!.probe.ops.syncLocalFolder('/home/an/Dự án'));
    expect(mounted.shell.commands).toEqual(
      answer === null ? [] : [{ cmd: 'sync_local_folder_to_drive', args: { localDir: '/home/an/Dự án', driveParentId: 'folder-work' } }],
    );
    expect(mounted.toasts).toEqual(toasts);
    expect(mounted.probe.calls).toEqual(calls);
  });

  it('a failure goes back to the local pane and leaves the Drive banner alone', async () => {
    mounted = mountDrive(() => ({ error: 'Thư mục không tồn tại' }), { trail: [MY_DRIVE], items: [] });
    let rejected: unknown = null;
    await act(() => mounted!.probe.ops.syncLocalFolder('/mất').catch((reason) => void (rejected = reason)));
    expect(rejected).toBe('Thư mục không tồn tại');
    expect(screen.queryByRole('alert')).toBeNull();
  });
});
