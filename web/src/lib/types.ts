// The records the back end sends to the page and the few it reads from it, with the JSON keys the
// core writes (camelCase). Counts the core keeps as 64-bit integers arrive as JS numbers; byte
// counts stay far below 2^53. Optional values are always present as keys, with null when absent.

/** The user settings; read with `get_settings`, replaced whole with `update_settings`. */
export interface AppSettings {
  downloadStreams: number;
  uploadChunkMb: number;
  maxConcurrentUploads: number;
  maxConcurrentDownloads: number;
  enableHttp3: boolean;
  adaptiveChunking: boolean;
  skipDuplicatesMd5: boolean;
  verifyDownloadMd5: boolean;
  /** MiB per second; 0 means no limit. */
  speedLimitMbps: number;
  downloadDir: string;
  minimizeToTray: boolean;
  notifyOnComplete: boolean;
  keepAwake: boolean;
}

/** One Google account that has signed in on this machine. */
export interface AccountSummary {
  email: string;
  name: string | null;
  photoUrl: string | null;
}

/** The sign-in state, answered by every sign-in, account and OAuth-client command. */
export interface AuthStatus {
  configured: boolean;
  authenticated: boolean;
  hasBuiltinOauth: boolean;
  usingCustomOauth: boolean;
  clientIdPreview: string | null;
  userEmail: string | null;
  userName: string | null;
  userPhoto: string | null;
  storageUsed: number | null;
  storageLimit: number | null;
  accounts: AccountSummary[];
  /** The sign-in session: changes whenever the tokens in use change hands, not on a refresh. */
  session: string;
}

/** A Drive item as the back end hands it over. */
export interface DriveFile {
  id: string;
  name: string;
  mimeType: string;
  size: number;
  modifiedTime: string | null;
  md5Checksum: string | null;
  thumbnailLink: string | null;
  isFolder: boolean;
  parents: string[];
}

export type TransferDirection = 'upload' | 'download';

export type TransferStatus =
  | 'queued'
  | 'hashing'
  | 'running'
  | 'paused'
  | 'completed'
  | 'failed'
  | 'cancelled'
  | 'skipped';

/** One byte range of a chunked download. `end` is inclusive. */
export interface DownloadChunk {
  index: number;
  start: number;
  end: number;
  downloaded: number;
  completed: boolean;
}

/** One upload or download; also the payload of "transfer:update". Times are ms since the epoch. */
export interface TransferTask {
  id: string;
  direction: TransferDirection;
  status: TransferStatus;
  fileName: string;
  localPath: string;
  driveFileId: string | null;
  driveParentId: string | null;
  mimeType: string | null;
  md5Checksum: string | null;
  totalBytes: number;
  transferredBytes: number;
  /** Null when the engine's value was not finite. */
  speedBps: number | null;
  etaSeconds: number | null;
  protocol: string;
  activeStreams: number;
  chunkSizeBytes: number;
  resumableUri: string | null;
  errorMessage: string | null;
  createdAt: number;
  updatedAt: number;
  segments: DownloadChunk[];
}

/** Payload of "transfer:stats" and "transfer:queue_finished". */
export interface TransferStats {
  totalUploadBps: number;
  totalDownloadBps: number;
  activeUploads: number;
  activeDownloads: number;
  queuedCount: number;
  http3Enabled: boolean;
  timestampMs: number;
}

/** One local file, folder or starting point. */
export interface LocalEntry {
  name: string;
  path: string;
  size: number;
  modifiedMs: number | null;
  isDir: boolean;
  /** Unique within its listing: the path, unless the entry is lossy. */
  key: string;
  /**
   * The name or path held bytes that are not UTF-8 and read as U+FFFD: `path` names another file
   * or none, so nothing is done with this entry.
   */
  lossy: boolean;
}

/** One local folder as `list_local_files` answers it. */
export interface LocalListing {
  currentPath: string;
  parentPath: string | null;
  homePath: string;
  roots: LocalEntry[];
  entries: LocalEntry[];
}

export type ZipStatus = 'compressing' | 'completed' | 'failed' | 'cancelled';

/** Payload of "zip:progress", one per step of a zip-and-upload job. */
export interface ZipProgress {
  jobId: string;
  archiveName: string;
  status: ZipStatus;
  processedBytes: number;
  totalBytes: number;
  currentFile: string | null;
  filesDone: number;
  totalFiles: number;
  error: string | null;
  keepLocalCopy: boolean;
  localDir: string | null;
}

/** What a folder sync into Drive queued and skipped. */
export interface SyncResult {
  queuedCount: number;
  skippedCount: number;
}

/** Answer of deleting or un-sharing Drive items; `failed` holds "id: message" texts. */
export interface DeleteFilesResult {
  deletedIds: string[];
  failed: string[];
}

export interface ShareLink {
  fileId: string;
  name: string;
  url: string;
}

/** Answer of making Drive items public; `failed` holds "id: message" texts. */
export interface ShareLinksResult {
  links: ShareLink[];
  failed: string[];
}

/** One item of a download request, built from a `DriveFile`. */
export interface DownloadItemInput {
  fileId: string;
  name: string;
  size: number;
  mimeType: string;
  md5Checksum: string | null;
  isFolder: boolean;
}

/** "max" is the smallest archive, "store" packs without compressing, "balanced" is the default. */
export type CompressionLevel = 'balanced' | 'store' | 'max';

/** A zip-and-upload request of the local pane. */
export interface CompressUploadRequest {
  paths: string[];
  archiveName: string;
  compressionLevel: CompressionLevel;
  keepLocalCopy: boolean;
  localDir?: string | null;
  driveParentId?: string | null;
}
