import { afterEach, describe, expect, it } from 'vitest';
import { api, enterSession, SessionEnded, SESSION_ENDED_TEXT, sessionApi } from '../src/lib/api';
import { resetImageCache } from '../src/lib/imageLoaders';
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

// One session's commands, as a view holds them: "list" or "thumbnail" makes a call the back end
// holds; "leave" shows another session, "stay" shows this one again (a step within it, say a pane
// mounted again), "again" asks for the session's commands anew; "answer ok|failed|refused" lets the
// back end answer the call with a listing, a failure, or its refusal of an ended session.
// Expected: how the call settled, and what it sent.
describe("a session's calls", () => {
  const FAILED = 'Lỗi kết nối tới Google Drive';
  it.each<[string, string | null, string[], string]>([
    ['answered while the session lasts', 's1', ['list', 'answer ok'], 'ok'],
    ['a failure while it lasts comes back unchanged', 's1', ['list', 'answer failed'], FAILED],
    ["the back end's refusal of the ended session", 's1', ['list', 'answer refused'], 'ended'],
    ['left before the answer', 's1', ['list', 'leave', 'answer ok'], 'ended'],
    ['left before a failure', 's1', ['list', 'leave', 'answer failed'], 'ended'],
    ['a step within the session before the answer', 's1', ['list', 'stay', 'again', 'answer ok'], 'ok'],
    ['left and shown again before the answer', 's1', ['list', 'leave', 'stay', 'again', 'answer ok'], 'ended'],
    ['made after the session was left', 's1', ['leave', 'list', 'answer ok'], 'ended'],
    ['made once the session is shown again', 's1', ['leave', 'stay', 'again', 'list', 'answer ok'], 'ok'],
    ['a thumbnail left before the answer', 's1', ['thumbnail', 'leave', 'answer ok'], 'ended'],
    ['a thumbnail refused for the ended session', 's1', ['thumbnail', 'answer refused'], 'ended'],
    ['without a session, left before the answer', null, ['list', 'leave', 'answer ok'], 'ended'],
  ])('%s', async (_case, session, steps, settled) => {
    resetImageCache();
    enterSession(session);
    const held: ((reply: unknown) => void)[] = [];
    const native = useShell(() => new Promise((resolve) => held.push(resolve)));
    let calls = sessionApi(session);
    let outcome = 'pending';
    const record = (call: Promise<unknown>) =>
      call.then(
        () => (outcome = 'ok'),
        (reason: unknown) => (outcome = reason instanceof SessionEnded ? 'ended' : String(reason)),
      );
    for (const step of steps) {
      const [verb, how] = step.split(' ');
      if (verb === 'list') record(calls.listDriveFiles('root'));
      else if (verb === 'thumbnail') record(calls.getDriveThumbnail(photo));
      else if (verb === 'leave') enterSession('s9');
      else if (verb === 'stay') enterSession(session);
      else if (verb === 'again') calls = sessionApi(session);
      else held.shift()!(how === 'ok' ? { ok: 'data:,' } : { error: how === 'failed' ? FAILED : SESSION_ENDED_TEXT });
      await new Promise((resolve) => setTimeout(resolve, 0));
    }
    expect(outcome).toBe(settled);
    expect(native.commands.map((command) => command.args.session)).toEqual([session ?? undefined]);
  });
});
