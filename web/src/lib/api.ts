// `api`: one method per back-end command, the only way the views call the core (the image
// loaders aside). Each method sends its command's camelCase argument object, filling the values
// a caller leaves out as the back end expects, and never adds a key the command does not read
// (in particular no `pageSize`). Answers and rejection texts come back unchanged, except that a
// successful delete also drops the deleted items from the image caches.
//
// `sessionApi` is the same set of commands made for one sign-in session (the Drive views'), one set
// per session shared by all its callers: each call names the session, so the back end refuses it
// once that session ended, and once the views leave it (`enterSession`) every answer still to come
// is dropped; both reject with `SessionEnded`, which the views ignore. A refusal the page did not
// see coming means its status is out of date: the status is asked for again (`askStatusOnRefusal`).
import { invoke } from './bridge';
import * as images from './imageLoaders';
import type {
  AppSettings,
  AuthStatus,
  CompressUploadRequest,
  DeleteFilesResult,
  DownloadItemInput,
  DriveFile,
  LocalEntry,
  LocalListing,
  ShareLinksResult,
  SyncResult,
  TransferTask,
} from './types';

type Invoke = <T>(cmd: string, args?: Record<string, unknown>) => Promise<T>;
type Guard = <T>(answer: Promise<T>) => Promise<T>;

function commands(invoke: Invoke, session: string | null = null, guard: Guard = (answer) => answer) {
  return {
    getAuthStatus: () => invoke<AuthStatus>('get_auth_status'),
    saveOAuthConfig: (clientId: string, clientSecret: string) =>
      invoke<AuthStatus>('save_oauth_config', { clientId, clientSecret }),
    importOAuthJson: (jsonContent: string) => invoke<AuthStatus>('import_oauth_json', { jsonContent }),
    resetOAuthConfig: () => invoke<AuthStatus>('reset_oauth_config'),
    startOAuthLogin: () => invoke<AuthStatus>('start_oauth_login'),
    signOut: () => invoke<AuthStatus>('sign_out'),
    switchGoogleAccount: (email: string) => invoke<AuthStatus>('switch_google_account', { email }),
    removeGoogleAccount: (email: string) => invoke<AuthStatus>('remove_google_account', { email }),

    listDriveFiles: (folderId: string, searchQuery?: string | null) =>
      invoke<DriveFile[]>('list_drive_files', { folderId, searchQuery: searchQuery ?? null }),
    createDriveFolder: (name: string, parentId: string) =>
      invoke<DriveFile>('create_drive_folder', { name, parentId }),

    enqueueUploads: (paths: string[], driveParentId?: string | null) =>
      invoke<TransferTask[]>('enqueue_uploads', { paths, driveParentId: driveParentId ?? 'root' }),
    enqueueDownloads: (items: DownloadItemInput[], targetDir?: string | null) =>
      invoke<TransferTask[]>('enqueue_downloads', { items, targetDir: targetDir ?? null }),
    enqueueDownloadFromLinks: (rawInput: string, targetDir?: string | null) =>
      invoke<TransferTask[]>('enqueue_download_from_links', { rawInput, targetDir: targetDir ?? null }),
    listTransfers: () => invoke<TransferTask[]>('list_transfers'),
    pauseTransfer: (taskId: string) => invoke<null>('pause_transfer', { taskId }),
    resumeTransfer: (taskId: string) => invoke<null>('resume_transfer', { taskId }),
    cancelTransfer: (taskId: string) => invoke<null>('cancel_transfer', { taskId }),
    removeTransfer: (taskId: string) => invoke<null>('remove_transfer', { taskId }),
    pauseAll: () => invoke<null>('pause_all'),
    resumeAll: () => invoke<null>('resume_all'),
    retryFailed: () => invoke<null>('retry_failed'),
    cancelAll: () => invoke<null>('cancel_all'),
    clearFinished: () => invoke<null>('clear_finished'),

    getSettings: () => invoke<AppSettings>('get_settings'),
    /** Answers the settings as saved, after the back end's clamping. */
    updateSettings: (settings: AppSettings) => invoke<AppSettings>('update_settings', { settings }),
    revealInFolder: (path: string) => invoke<null>('reveal_in_folder', { path }),

    getDriveThumbnail: (file: DriveFile, signal?: AbortSignal) =>
      guard(images.getDriveThumbnail(file, signal, session)),
    getDriveImagePreview: (file: DriveFile) => guard(images.getDriveImagePreview(file, session)),

    async deleteDriveFiles(fileIds: string[], permanent = false): Promise<DeleteFilesResult> {
      const result = await invoke<DeleteFilesResult>('delete_drive_files', { fileIds, permanent });
      images.evictDriveImages(result.deletedIds);
      return result;
    },
    async removeSharedDriveFiles(fileIds: string[], userEmail?: string | null): Promise<DeleteFilesResult> {
      const result = await invoke<DeleteFilesResult>('remove_shared_drive_files', {
        fileIds,
        userEmail: userEmail ?? null,
      });
      images.evictDriveImages(result.deletedIds);
      return result;
    },
    createDriveShareLinks: (fileIds: string[], role = 'reader') =>
      invoke<ShareLinksResult>('create_drive_share_links', { fileIds, role }),
    /** Answers how many public permissions were removed. */
    revokeDriveShareLinks: (fileIds: string[]) => invoke<number>('revoke_drive_share_links', { fileIds }),
    renameDriveFile: (fileId: string, newName: string) =>
      invoke<DriveFile>('rename_drive_file', { fileId, newName }),
    moveDriveFiles: (fileIds: string[], targetParentId: string) =>
      invoke<DriveFile[]>('move_drive_files', { fileIds, targetParentId }),
    /** Answers how many items were restored. */
    restoreDriveFiles: (fileIds: string[]) => invoke<number>('restore_drive_files', { fileIds }),
    emptyDriveTrash: () => invoke<null>('empty_drive_trash'),

    /** Only an omitted parent becomes "root"; an explicit null is sent as null. */
    syncLocalFolderToDrive: (localDir: string, driveParentId: string | null = 'root') =>
      invoke<SyncResult>('sync_local_folder_to_drive', { localDir, driveParentId }),
    listLocalFiles: (path?: string | null, showHidden = false) =>
      invoke<LocalListing>('list_local_files', { path: path ?? null, showHidden }),
    createLocalFolder: (parentPath: string, name: string) =>
      invoke<LocalEntry>('create_local_folder', { parentPath, name }),
    getLocalImagePreview: (path: string) => images.getLocalImagePreview(path),
    getLocalImageThumbnail: (path: string) => images.getLocalImageThumbnail(path),
    /** Answers the job id at once; the job reports through "zip:progress". */
    compressAndEnqueueUpload: (request: CompressUploadRequest) =>
      invoke<string>('compress_and_enqueue_upload', {
        paths: request.paths,
        archiveName: request.archiveName,
        compressionLevel: request.compressionLevel,
        keepLocalCopy: request.keepLocalCopy,
        localDir: request.localDir ?? null,
        driveParentId: request.driveParentId ?? 'root',
      }),
    cancelZipJob: (jobId: string) => invoke<null>('cancel_zip_job', { jobId }),
  };
}

export const api = commands(invoke);

export type Api = typeof api;

/** The back end's text for a call made for a sign-in session that has ended. */
export const SESSION_ENDED_TEXT =
  'Lỗi xác thực Google OAuth: Phiên đăng nhập đã đổi; yêu cầu của phiên trước không được thực hiện.';

/** A call's answer that belongs to a sign-in session the views no longer show. */
export class SessionEnded extends Error {
  constructor() {
    super(SESSION_ENDED_TEXT);
  }
}

export function isSessionEnded(reason: unknown): boolean {
  return reason instanceof SessionEnded || reason === SESSION_ENDED_TEXT;
}

// The status's reload, and the one in flight: a burst of refusals asks once.
let askStatus: (() => Promise<unknown>) | null = null;
let asking = false;

function sessionRefused(): void {
  if (askStatus === null || asking) return;
  asking = true;
  const asked = () => {
    asking = false;
  };
  askStatus().then(asked, asked);
}

/**
 * `ask` reloads the sign-in status whenever the back end refuses a call of a session the views
 * still show: it changed hands while the page kept its status (say, a sign-out that then failed).
 * Returns the function that stops it.
 */
export function askStatusOnRefusal(ask: () => Promise<unknown>): () => void {
  askStatus = ask;
  return () => {
    if (askStatus === ask) askStatus = null;
  };
}

interface SessionCalls {
  api: Api;
  end(): void;
}

function sessionCalls(session: string | null): SessionCalls {
  let ended = false;
  const guard: Guard = (answer) =>
    answer.then(
      (value) => {
        if (ended) throw new SessionEnded();
        return value;
      },
      (reason: unknown) => {
        if (ended) throw new SessionEnded();
        if (reason !== SESSION_ENDED_TEXT) throw reason;
        sessionRefused();
        throw new SessionEnded();
      },
    );
  const call: Invoke = <T>(cmd: string, args: Record<string, unknown> = {}) =>
    guard(invoke<T>(cmd, session === null ? args : { ...args, session }));
  return {
    api: commands(call, session, guard),
    end: () => {
      ended = true;
    },
  };
}

// The sessions whose calls still take answers: each lasts until the views show another, however
// often the views that use it are mounted again meanwhile.
const sessions = new Map<string | null, SessionCalls>();

/** The commands of one session; null: the status named none (calls then go without one). */
export function sessionApi(session: string | null): Api {
  let calls = sessions.get(session);
  if (calls === undefined) {
    calls = sessionCalls(session);
    sessions.set(session, calls);
  }
  return calls.api;
}

/**
 * The views now show `session`: every other session's answers, also of calls already made, reject
 * with `SessionEnded` from now on. A session shown again later gets a new set of commands.
 */
export function enterSession(session: string | null): void {
  for (const [other, calls] of sessions) {
    if (other === session) continue;
    calls.end();
    sessions.delete(other);
  }
}
