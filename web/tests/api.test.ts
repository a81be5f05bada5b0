import { afterEach, describe, expect, it } from 'vitest';
import { api } from '../src/lib/api';
import type { CompressUploadRequest, DownloadItemInput, DriveFile } from '../src/lib/types';
import { installNativeShell, type NativeShell, type Responder } from './nativeShell';

let shell: NativeShell | null = null;

function useShell(respond?: Responder): NativeShell {
  shell = installNativeShell(respond);
  return shell;
}

afterEach(() => {
  shell?.uninstall();
  shell = null;
});

const photo: DriveFile = {
  id: '1AbCdEfGhIjKlMnOp',
  name: 'ảnh.jpg',
  mimeType: 'image/jpeg',
  size: 2048,
  modifiedTime: null,
  md5Checksum: null,
  thumbnailLink: null,
  isFolder: false,
  parents: ['root'],
};

const item: DownloadItemInput = {
  fileId: photo.id,
  name: photo.name,
  size: photo.size,
  mimeType: photo.mimeType,
  md5Checksum: null,
  isFolder: false,
};

const zipRequest: CompressUploadRequest = {
  paths: ['/home/an/Ảnh'],
  archiveName: 'Ảnh.zip',
  compressionLevel: 'balanced',
  keepLocalCopy: false,
};

describe('arguments sent for omitted values', () => {
  it.each([
    ['enqueueUploads(paths)', () => api.enqueueUploads(['/a']), 'enqueue_uploads', { paths: ['/a'], driveParentId: 'root' }],
    ['enqueueUploads(paths, null)', () => api.enqueueUploads(['/a'], null), 'enqueue_uploads', { paths: ['/a'], driveParentId: 'root' }],
    ['enqueueUploads(paths, folder)', () => api.enqueueUploads(['/a'], 'F1'), 'enqueue_uploads', { paths: ['/a'], driveParentId: 'F1' }],
    ['syncLocalFolderToDrive(dir)', () => api.syncLocalFolderToDrive('/d'), 'sync_local_folder_to_drive', { localDir: '/d', driveParentId: 'root' }],
    ['syncLocalFolderToDrive(dir, null)', () => api.syncLocalFolderToDrive('/d', null), 'sync_local_folder_to_drive', { localDir: '/d', driveParentId: null }],
    ['listDriveFiles("root")', () => api.listDriveFiles('root'), 'list_drive_files', { folderId: 'root', searchQuery: null }],
    ['listDriveFiles(folder, query)', () => api.listDriveFiles('F1', 'báo cáo'), 'list_drive_files', { folderId: 'F1', searchQuery: 'báo cáo' }],
    ['listLocalFiles()', () => api.listLocalFiles(), 'list_local_files', { path: null, showHidden: false }],
    ['listLocalFiles(path, true)', () => api.listLocalFiles('/home/an', true), 'list_local_files', { path: '/home/an', showHidden: true }],
    ['enqueueDownloads(items)', () => api.enqueueDownloads([item]), 'enqueue_downloads', { items: [item], targetDir: null }],
    ['enqueueDownloadFromLinks(text)', () => api.enqueueDownloadFromLinks('link'), 'enqueue_download_from_links', { rawInput: 'link', targetDir: null }],
    ['deleteDriveFiles(ids)', () => api.deleteDriveFiles(['x']), 'delete_drive_files', { fileIds: ['x'], permanent: false }],
    ['removeSharedDriveFiles(ids)', () => api.removeSharedDriveFiles(['x']), 'remove_shared_drive_files', { fileIds: ['x'], userEmail: null }],
    ['createDriveShareLinks(ids)', () => api.createDriveShareLinks(['x']), 'create_drive_share_links', { fileIds: ['x'], role: 'reader' }],
    ['compressAndEnqueueUpload(minimal)', () => api.compressAndEnqueueUpload(zipRequest), 'compress_and_enqueue_upload', {
      ...zipRequest,
      localDir: null,
      driveParentId: 'root',
    }],
    [
      'compressAndEnqueueUpload(extra keys)',
      () =>
        api.compressAndEnqueueUpload({ ...zipRequest, localDir: '/tmp', driveParentId: 'F1', pageSize: 5 } as CompressUploadRequest),
      'compress_and_enqueue_upload',
      { ...zipRequest, localDir: '/tmp', driveParentId: 'F1' },
    ],
    ['getSettings()', () => api.getSettings(), 'get_settings', {}],
    ['getDriveThumbnail(file)', () => api.getDriveThumbnail(photo), 'get_drive_thumbnail', {
      fileId: photo.id,
      thumbnailLink: null,
      mimeType: 'image/jpeg',
      size: 2048,
    }],
    ['getDriveImagePreview(file)', () => api.getDriveImagePreview({ ...photo, thumbnailLink: 'https://lh3.googleusercontent.com/t' }), 'get_drive_image_preview', {
      fileId: photo.id,
      thumbnailLink: 'https://lh3.googleusercontent.com/t',
      mimeType: 'image/jpeg',
      size: 2048,
    }],
    ['getLocalImageThumbnail(path)', () => api.getLocalImageThumbnail('/a.png'), 'get_local_image_preview', { path: '/a.png' }],
  ])('%s', async (_name, call, cmd, args) => {
    const native = useShell(({ cmd: sent }) => ({ ok: sent === 'delete_drive_files' || sent === 'remove_shared_drive_files' ? { deletedIds: [], failed: [] } : null }));
    await call();
    expect(native.commands).toStrictEqual([{ cmd, args }]);
  });
});

describe('answers', () => {
  it('deletions hand back the command answer unchanged', async () => {
    const answer = { deletedIds: ['a'], failed: ['b: Không tìm thấy tệp.'] };
    useShell(() => ({ ok: answer }));
    await expect(api.deleteDriveFiles(['a', 'b'], true)).resolves.toEqual(answer);
    await expect(api.removeSharedDriveFiles(['a', 'b'], 'an@example.com')).resolves.toEqual(answer);
  });

  it('a failing command rejects with the back end text, untouched', async () => {
    const text = 'Dữ liệu đầu vào không hợp lệ: Không nhận diện được link hoặc ID Google Drive hợp lệ.';
    useShell(() => ({ error: text }));
    await expect(api.enqueueDownloadFromLinks('abc')).rejects.toBe(text);
    await expect(api.deleteDriveFiles(['a'])).rejects.toBe(text);
  });
});
