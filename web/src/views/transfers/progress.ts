// The batch figures of the chart card: progress over every task whatever the filters, and the time
// left for what is still moving. The view recomputes them when a stats sample arrives or the tasks'
// shape changes (`batchShapeKey`) and renders the texts built here.
import { formatBytes, formatDuration } from '../../lib/format';
import type { TransferStats, TransferTask } from '../../lib/types';
import { clampPercent, isDone, percentLabel } from './taskRow';

export interface BatchProgress {
  taskCount: number;
  completedCount: number;
  totalBytes: number;
  transferredBytes: number;
  /** 0..100. */
  percent: number;
}

export function batchProgress(
  tasks: readonly Pick<TransferTask, 'status' | 'totalBytes' | 'transferredBytes'>[],
): BatchProgress {
  let totalBytes = 0;
  let transferredBytes = 0;
  let completedCount = 0;
  for (const task of tasks) {
    totalBytes += task.totalBytes;
    if (isDone(task)) {
      completedCount += 1;
      transferredBytes += task.totalBytes;
    } else {
      // A task may report more than its size while it finishes; the batch never counts the excess.
      transferredBytes += Math.min(task.transferredBytes, task.totalBytes);
    }
  }
  let percent = 0;
  if (totalBytes > 0) percent = clampPercent((transferredBytes / totalBytes) * 100);
  else if (tasks.length > 0) percent = (completedCount / tasks.length) * 100;
  return { taskCount: tasks.length, completedCount, totalBytes, transferredBytes, percent };
}

/** The bytes part of the meta line: "{transferred} / {total} ({percent}%)". */
export function batchBytesText(progress: BatchProgress): string {
  return `${formatBytes(progress.transferredBytes)} / ${formatBytes(progress.totalBytes)} (${percentLabel(progress.percent)}%)`;
}

export interface RemainingTime {
  /** Tasks running, queued or hashing; paused ones wait for the user and are left out. */
  taskCount: number;
  remainingBytes: number;
  /** Seconds, or null while no rate is known for a direction with bytes left. */
  seconds: number | null;
}

function directionTime(bytes: number, rate: number): number | null {
  return bytes > 0 && rate > 0 ? bytes / rate : null;
}

export function remainingTime(
  tasks: readonly Pick<TransferTask, 'status' | 'direction' | 'totalBytes' | 'transferredBytes' | 'speedBps'>[],
  stats: Pick<TransferStats, 'totalUploadBps' | 'totalDownloadBps'>,
): RemainingTime {
  let taskCount = 0;
  const bytes = { upload: 0, download: 0 };
  const speed = { upload: 0, download: 0 };
  for (const task of tasks) {
    if (task.status !== 'running' && task.status !== 'queued' && task.status !== 'hashing') continue;
    taskCount += 1;
    bytes[task.direction] += Math.max(0, task.totalBytes - task.transferredBytes);
    if (task.status === 'running') speed[task.direction] += task.speedBps ?? 0;
  }
  // The engine's measured totals are steadier than the sum of the tasks' own speeds.
  const uploadRate = stats.totalUploadBps > 0 ? stats.totalUploadBps : speed.upload;
  const downloadRate = stats.totalDownloadBps > 0 ? stats.totalDownloadBps : speed.download;
  const uploadTime = directionTime(bytes.upload, uploadRate);
  const downloadTime = directionTime(bytes.download, downloadRate);
  let seconds: number | null = null;
  if (uploadTime !== null && downloadTime !== null) seconds = Math.max(uploadTime, downloadTime);
  else seconds = uploadTime ?? downloadTime;
  return { taskCount, remainingBytes: bytes.upload + bytes.download, seconds };
}

/** The bold value after "Tổng thời gian còn lại:". */
export function remainingTimeText(remaining: RemainingTime): string {
  if (remaining.taskCount === 0) return '—';
  if (remaining.seconds !== null) return formatDuration(remaining.seconds);
  return 'Đang tính...';
}

/** "Còn {bytes} ({n} tác vụ)", or null when nothing is left to move. */
export function remainingBytesText(remaining: RemainingTime): string | null {
  if (!(remaining.remainingBytes > 0)) return null;
  return `Còn ${formatBytes(remaining.remainingBytes)} (${remaining.taskCount} tác vụ)`;
}

/**
 * What the batch figures depend on besides bytes in flight: the tasks, their statuses and sizes.
 * The view recomputes the chart card's figures when this changes or a stats sample arrives, so
 * a busy queue (an event per task several times a second) redraws the card at the stats cadence
 * while a finished, added, removed or paused task still shows at once.
 */
export function batchShapeKey(tasks: readonly Pick<TransferTask, 'status' | 'totalBytes'>[]): string {
  const perStatus = new Map<string, number>();
  let totalBytes = 0;
  for (const task of tasks) {
    perStatus.set(task.status, (perStatus.get(task.status) ?? 0) + 1);
    totalBytes += task.totalBytes;
  }
  const parts = [...perStatus].sort(([a], [b]) => (a < b ? -1 : 1)).map(([status, n]) => `${status}:${n}`);
  return `${tasks.length}|${totalBytes}|${parts.join(',')}`;
}
