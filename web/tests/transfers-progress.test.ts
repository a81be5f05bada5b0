import { describe, expect, it } from 'vitest';
import type { TransferStats, TransferTask } from '../src/lib/types';
import {
  batchBytesText,
  batchProgress,
  remainingBytesText,
  remainingTime,
  remainingTimeText,
} from '../src/views/transfers/progress';
import { percentWidth } from '../src/views/transfers/taskRow';
import { transferTask } from './transferTask';

const MIB = 1_048_576;
const NO_STATS: Pick<TransferStats, 'totalUploadBps' | 'totalDownloadBps'> = { totalUploadBps: 0, totalDownloadBps: 0 };

type Fields = Partial<TransferTask>;

describe('batch progress over all tasks', () => {
  it.each<[string, Fields[], [number, number, number, number], string, string]>([
    ['no tasks', [], [0, 0, 0, 0], '0 B / 0 B (0%)', '0.0%'],
    [
      'a done task counts its whole size, whatever it reported',
      [{ status: 'completed', totalBytes: MIB, transferredBytes: 0 }],
      [1, MIB, MIB, 100],
      '1.0 MB / 1.0 MB (100%)',
      '100.0%',
    ],
    [
      'a skipped task is done too',
      [{ status: 'skipped', totalBytes: 2 * MIB, transferredBytes: 0 }, { status: 'paused', totalBytes: 2 * MIB, transferredBytes: 0 }],
      [1, 4 * MIB, 2 * MIB, 50],
      '2.0 MB / 4.0 MB (50%)',
      '50.0%',
    ],
    [
      'a task past its size counts only its size',
      [{ status: 'running', totalBytes: MIB, transferredBytes: 5 * MIB }, { status: 'queued', totalBytes: MIB, transferredBytes: 0 }],
      [0, 2 * MIB, MIB, 50],
      '1.0 MB / 2.0 MB (50%)',
      '50.0%',
    ],
    [
      'a third, rounded',
      [{ status: 'running', totalBytes: 3 * MIB, transferredBytes: MIB }],
      [0, 3 * MIB, MIB, (1 / 3) * 100],
      '1.0 MB / 3.0 MB (33%)',
      '33.3%',
    ],
    [
      'no sizes known: the share of done tasks',
      [
        { status: 'completed', totalBytes: 0, transferredBytes: 0 },
        { status: 'running', totalBytes: 0, transferredBytes: 0 },
        { status: 'failed', totalBytes: 0, transferredBytes: 0 },
      ],
      [1, 0, 0, (1 / 3) * 100],
      '0 B / 0 B (33%)',
      '33.3%',
    ],
    [
      'terabytes',
      [{ status: 'running', totalBytes: 4 * 1024 ** 4, transferredBytes: 1024 ** 4 }],
      [0, 4 * 1024 ** 4, 1024 ** 4, 25],
      '1.0 TB / 4.0 TB (25%)',
      '25.0%',
    ],
  ])('%s', (_name, tasks, [completed, total, transferred, percent], bytesText, width) => {
    const progress = batchProgress(tasks.map((fields) => transferTask(fields)));
    expect(progress).toEqual({
      taskCount: tasks.length,
      completedCount: completed,
      totalBytes: total,
      transferredBytes: transferred,
      percent,
    });
    expect(batchBytesText(progress)).toBe(bytesText);
    expect(percentWidth(progress.percent)).toBe(width);
  });
});

describe('remaining time', () => {
  it.each<[string, Fields[], Pick<TransferStats, 'totalUploadBps' | 'totalDownloadBps'>, [number, number, number | null], string, string | null]>([
    ['no tasks', [], NO_STATS, [0, 0, null], '—', null],
    [
      'only paused tasks are left out',
      [{ status: 'paused', speedBps: MIB }],
      { totalUploadBps: MIB, totalDownloadBps: 0 },
      [0, 0, null],
      '—',
      null,
    ],
    [
      'running at speed 0',
      [{ status: 'running', speedBps: 0 }],
      NO_STATS,
      [1, MIB / 2, null],
      'Đang tính...',
      'Còn 512 KB (1 tác vụ)',
    ],
    [
      'running with no speed reported',
      [{ status: 'running', speedBps: null }],
      NO_STATS,
      [1, MIB / 2, null],
      'Đang tính...',
      'Còn 512 KB (1 tác vụ)',
    ],
    [
      'a queued task\'s own speed is not a rate',
      [{ status: 'queued', speedBps: MIB, transferredBytes: 0 }],
      NO_STATS,
      [1, MIB, null],
      'Đang tính...',
      'Còn 1.0 MB (1 tác vụ)',
    ],
    [
      'the summed speed of running tasks',
      [
        { status: 'running', speedBps: MIB / 4, totalBytes: 5 * MIB, transferredBytes: 0 },
        { status: 'hashing', totalBytes: 5 * MIB, transferredBytes: 0 },
        { status: 'running', speedBps: MIB / 4, totalBytes: 0, transferredBytes: 0 },
      ],
      NO_STATS,
      [3, 10 * MIB, 20],
      '20s',
      'Còn 10.0 MB (3 tác vụ)',
    ],
    [
      'the engine\'s total wins over the tasks\' speeds',
      [{ status: 'running', speedBps: 1, totalBytes: 130 * MIB, transferredBytes: 10 * MIB }],
      { totalUploadBps: MIB, totalDownloadBps: 0 },
      [1, 120 * MIB, 120],
      '2m 0s',
      'Còn 120 MB (1 tác vụ)',
    ],
    [
      'the engine\'s total of the other direction does not apply',
      [{ status: 'running', speedBps: 0, totalBytes: MIB, transferredBytes: 0 }],
      { totalUploadBps: 0, totalDownloadBps: MIB },
      [1, MIB, null],
      'Đang tính...',
      'Còn 1.0 MB (1 tác vụ)',
    ],
    [
      'both directions known: the slower one',
      [
        { status: 'running', direction: 'upload', speedBps: MIB, totalBytes: 60 * MIB, transferredBytes: 0 },
        { status: 'running', direction: 'download', speedBps: MIB, totalBytes: 3600 * MIB, transferredBytes: 0 },
      ],
      NO_STATS,
      [2, 3660 * MIB, 3600],
      '1h 0m',
      'Còn 3.6 GB (2 tác vụ)',
    ],
    [
      'one direction without a rate: the known one',
      [
        { status: 'running', direction: 'upload', speedBps: MIB, totalBytes: 90 * MIB, transferredBytes: 0 },
        { status: 'queued', direction: 'download', totalBytes: MIB, transferredBytes: 0 },
      ],
      NO_STATS,
      [2, 91 * MIB, 90],
      '1m 30s',
      'Còn 91.0 MB (2 tác vụ)',
    ],
    [
      'running tasks with nothing left',
      [{ status: 'running', speedBps: MIB, totalBytes: MIB, transferredBytes: 2 * MIB }],
      NO_STATS,
      [1, 0, null],
      'Đang tính...',
      null,
    ],
    [
      'a petabyte at one byte a second',
      [{ status: 'running', speedBps: 1, totalBytes: 1e15, transferredBytes: 0 }],
      NO_STATS,
      [1, 1e15, 1e15],
      '277777777777h 46m',
      'Còn 909 TB (1 tác vụ)',
    ],
  ])('%s', (_name, tasks, stats, [count, bytes, seconds], timeText, bytesText) => {
    const remaining = remainingTime(
      tasks.map((fields) => transferTask(fields)),
      stats,
    );
    expect(remaining).toEqual({ taskCount: count, remainingBytes: bytes, seconds });
    expect(remainingTimeText(remaining)).toBe(timeText);
    expect(remainingBytesText(remaining)).toBe(bytesText);
  });
});
