// Builds `TransferTask` records for the transfers view's tests: a plain running upload of 1 MiB
// half done, with the fields a test names replaced.
import type { TransferTask } from '../src/lib/types';

let nextId = 0;

export function transferTask(fields: Partial<TransferTask> = {}): TransferTask {
  nextId += 1;
  return {
    id: `task-${nextId}`,
    direction: 'upload',
    status: 'running',
    fileName: 'report.pdf',
    localPath: '/home/an/report.pdf',
    driveFileId: null,
    driveParentId: 'root',
    mimeType: 'application/pdf',
    md5Checksum: null,
    totalBytes: 1_048_576,
    transferredBytes: 524_288,
    speedBps: null,
    etaSeconds: null,
    protocol: 'H2',
    activeStreams: 1,
    chunkSizeBytes: 33_554_432,
    resumableUri: null,
    errorMessage: null,
    createdAt: 1_700_000_000_000,
    updatedAt: 1_700_000_000_000,
    segments: [],
    ...fields,
  };
}
