// What one row of the transfer list shows about its task, as plain values: the status label, the
// done state, the percentage, the size and speed texts, the tags and the segment map of a chunked
// download. The row component renders these; nothing here touches React or the back end.
import { formatBytes, formatDuration, formatSpeed, toFixedHalfUp } from '../../lib/format';
import type { DownloadChunk, TransferStatus, TransferTask } from '../../lib/types';

export const STATUS_LABELS: Record<TransferStatus, string> = {
  queued: 'Đang chờ',
  hashing: 'Đang kiểm tra MD5',
  running: 'Đang truyền',
  paused: 'Tạm dừng',
  completed: 'Hoàn tất',
  failed: 'Lỗi',
  cancelled: 'Đã hủy',
  skipped: 'Bỏ qua (trùng MD5)',
};

/** A skipped task counts as done: its file is already on the other side. */
export function isDone(task: Pick<TransferTask, 'status'>): boolean {
  return task.status === 'completed' || task.status === 'skipped';
}

/** Progress in percent, 0..100; a task of unknown size is 100 once done and 0 before. */
export function taskPercent(task: Pick<TransferTask, 'status' | 'totalBytes' | 'transferredBytes'>): number {
  if (task.totalBytes > 0) {
    return clampPercent((task.transferredBytes / task.totalBytes) * 100);
  }
  return isDone(task) ? 100 : 0;
}

/** Keeps a computed percentage within 0..100 so formatting never sees a negative or huge value. */
export function clampPercent(value: number): number {
  if (!(value > 0)) return 0;
  return Math.min(value, 100);
}

/** A percentage as the label shows it: no decimals. */
export function percentLabel(percent: number): string {
  return toFixedHalfUp(clampPercent(percent), 0);
}

/** A percentage as a CSS width for progress fills: one decimal. */
export function percentWidth(percent: number): string {
  return `${toFixedHalfUp(clampPercent(percent), 1)}%`;
}

/** The row's classes: "transfer-row" and "is-" with the status. */
export function rowClassName(task: Pick<TransferTask, 'status'>): string {
  return `transfer-row is-${task.status}`;
}

/** The direction badge's classes. */
export function directionBadgeClassName(task: Pick<TransferTask, 'status' | 'direction'>): string {
  const state = isDone(task) ? ' is-done' : task.status === 'failed' ? ' is-failed' : '';
  return `dir-badge ${task.direction}${state}`;
}

/** The progress fill's classes. */
export function progressFillClassName(task: Pick<TransferTask, 'status' | 'direction'>): string {
  return `progress-fill ${task.direction}${task.status === 'failed' ? ' failed' : ''}`;
}

/** The size label: the total when done, else "{transferred} / {total} ({percent}%)". */
export function sizeLabel(task: Pick<TransferTask, 'status' | 'totalBytes' | 'transferredBytes'>): string {
  if (isDone(task)) return formatBytes(task.totalBytes);
  return `${formatBytes(task.transferredBytes)} / ${formatBytes(task.totalBytes)} (${percentLabel(taskPercent(task))}%)`;
}

/** The speed pill of a running task; null for every other status. */
export function speedPillText(task: Pick<TransferTask, 'status' | 'speedBps' | 'etaSeconds'>): string | null {
  if (task.status !== 'running') return null;
  return `${formatSpeed(task.speedBps ?? 0)} • ${formatDuration(task.etaSeconds)}`;
}

/** Uploads up to this size without a resumable session go up in one multipart request. */
export const MULTIPART_MAX_BYTES = 5 * 1024 * 1024;

/** The meta tags after the speed: the protocol, then the streams or the upload method. */
export function metaTags(
  task: Pick<TransferTask, 'direction' | 'protocol' | 'activeStreams' | 'chunkSizeBytes' | 'totalBytes' | 'resumableUri'>,
): string[] {
  const tags = [task.protocol];
  if (task.direction === 'download') {
    tags.push(`${task.activeStreams} luồng`);
  } else if (task.chunkSizeBytes > 0) {
    const multipart = task.totalBytes <= MULTIPART_MAX_BYTES && !task.resumableUri;
    tags.push(multipart ? 'Multipart' : `Chunk ${formatBytes(task.chunkSizeBytes)}`);
  }
  return tags;
}

export interface SegmentCell {
  /** The segment's `index`, the cell's key. */
  key: number;
  /** The fill's CSS width, whole percent. */
  width: string;
}

export interface SegmentMap {
  title: string;
  cells: SegmentCell[];
}

/** A segment's fill in percent; `end` is inclusive, and an empty range counts as one byte. */
export function segmentFillPercent(segment: Pick<DownloadChunk, 'start' | 'end' | 'downloaded'>): number {
  return clampPercent((segment.downloaded / Math.max(1, segment.end - segment.start + 1)) * 100);
}

/** The segment map of an unfinished download split in more than one segment; null when none is shown. */
export function segmentMap(task: Pick<TransferTask, 'status' | 'direction' | 'segments'>): SegmentMap | null {
  if (isDone(task) || task.direction !== 'download' || task.segments.length <= 1) return null;
  return {
    title: `Phân mảnh đa luồng: ${task.segments.length} chunks`,
    cells: task.segments.map((segment) => ({
      key: segment.index,
      width: `${toFixedHalfUp(segmentFillPercent(segment), 0)}%`,
    })),
  };
}
