// What one zip job card shows, as plain values: its percentage, badge, meta line and the removal
// delay of a finished job. `ZipJobStack` renders these and `useZipJobs` reads the delays.
import { formatBytes, toFixedHalfUp } from '../../lib/format';
import type { ZipProgress, ZipStatus } from '../../lib/types';

/** A completed card stays this long so the user sees that the archive went to the upload queue. */
export const COMPLETED_CARD_MS = 4500;
export const CANCELLED_CARD_MS = 2500;

/** How long a finished card stays; null for statuses whose card stays (compressing, failed). */
export function removalDelay(status: ZipStatus): number | null {
  if (status === 'completed') return COMPLETED_CARD_MS;
  if (status === 'cancelled') return CANCELLED_CARD_MS;
  return null;
}

/** 0..100; a job of unknown size is 100 once completed and 0 before. */
export function zipPercent(job: Pick<ZipProgress, 'status' | 'processedBytes' | 'totalBytes'>): number {
  if (job.totalBytes > 0) {
    const percent = (job.processedBytes / job.totalBytes) * 100;
    return percent > 0 ? Math.min(percent, 100) : 0;
  }
  return job.status === 'completed' ? 100 : 0;
}

export function zipPercentText(job: Pick<ZipProgress, 'status' | 'processedBytes' | 'totalBytes'>): string {
  return toFixedHalfUp(zipPercent(job), 1);
}

export const ZIP_BADGES: Record<ZipStatus, string> = {
  compressing: 'Đang nén ngầm...',
  completed: 'Đã đẩy vào hàng đợi Upload',
  cancelled: 'Đã hủy nén',
  failed: 'Nén thất bại',
};

/** The meta line while compressing: the file count when known, then the sizes and the percentage. */
export function zipMetaText(job: ZipProgress): string {
  const files = job.totalFiles > 0 ? `${job.filesDone}/${job.totalFiles} tệp • ` : '';
  return `${files}${formatBytes(job.processedBytes)} / ${formatBytes(job.totalBytes)} (${zipPercentText(job)}%)`;
}
