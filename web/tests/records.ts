// Builds the back end's records for the page's tests: settings at their defaults with a download
// folder, a signed-out status with a built-in OAuth client, idle statistics; the fields a test
// names replace the defaults.
import type { AppSettings, AuthStatus, TransferStats } from '../src/lib/types';

export function appSettings(fields: Partial<AppSettings> = {}): AppSettings {
  return {
    downloadStreams: 8,
    uploadChunkMb: 32,
    maxConcurrentUploads: 8,
    maxConcurrentDownloads: 6,
    enableHttp3: false,
    adaptiveChunking: true,
    skipDuplicatesMd5: true,
    verifyDownloadMd5: true,
    speedLimitMbps: 0,
    downloadDir: '/home/an/Tải về',
    minimizeToTray: true,
    notifyOnComplete: true,
    keepAwake: true,
    ...fields,
  };
}

export function authStatus(fields: Partial<AuthStatus> = {}): AuthStatus {
  return {
    configured: true,
    authenticated: false,
    hasBuiltinOauth: true,
    usingCustomOauth: false,
    clientIdPreview: null,
    userEmail: null,
    userName: null,
    userPhoto: null,
    storageUsed: null,
    storageLimit: null,
    accounts: [],
    ...fields,
  };
}

export function transferStats(fields: Partial<TransferStats> = {}): TransferStats {
  return {
    totalUploadBps: 0,
    totalDownloadBps: 0,
    activeUploads: 0,
    activeDownloads: 0,
    queuedCount: 0,
    http3Enabled: false,
    timestampMs: 1_700_000_000_000,
    ...fields,
  };
}
