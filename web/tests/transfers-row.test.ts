import { describe, expect, it } from 'vitest';
import type { TransferStatus, TransferTask } from '../src/lib/types';
import {
  STATUS_LABELS,
  directionBadgeClassName,
  isDone,
  metaTags,
  percentWidth,
  progressFillClassName,
  rowClassName,
  segmentMap,
  sizeLabel,
  speedPillText,
  taskPercent,
} from '../src/views/transfers/taskRow';
import { transferTask } from './transferTask';

const MIB = 1_048_576;

describe('status labels and classes', () => {
  it.each<[TransferStatus, string, boolean, string, string]>([
    ['queued', 'Đang chờ', false, 'dir-badge upload', 'progress-fill upload'],
    ['hashing', 'Đang kiểm tra MD5', false, 'dir-badge upload', 'progress-fill upload'],
    ['running', 'Đang truyền', false, 'dir-badge upload', 'progress-fill upload'],
    ['paused', 'Tạm dừng', false, 'dir-badge upload', 'progress-fill upload'],
    ['completed', 'Hoàn tất', true, 'dir-badge upload is-done', 'progress-fill upload'],
    ['failed', 'Lỗi', false, 'dir-badge upload is-failed', 'progress-fill upload failed'],
    ['cancelled', 'Đã hủy', false, 'dir-badge upload', 'progress-fill upload'],
    ['skipped', 'Bỏ qua (trùng MD5)', true, 'dir-badge upload is-done', 'progress-fill upload'],
  ])('%s: label %s, done %s', (status, label, done, badge, fill) => {
    const task = transferTask({ status });
    expect(STATUS_LABELS[status]).toBe(label);
    expect(isDone(task)).toBe(done);
    expect(rowClassName(task)).toBe(`transfer-row is-${status}`);
    expect(directionBadgeClassName(task)).toBe(badge);
    expect(progressFillClassName(task)).toBe(fill);
  });

  it('names the direction in the badge and fill of a download', () => {
    const task = transferTask({ direction: 'download', status: 'failed' });
    expect(directionBadgeClassName(task)).toBe('dir-badge download is-failed');
    expect(progressFillClassName(task)).toBe('progress-fill download failed');
  });
});

describe('percentage and size label', () => {
  it.each<[string, Partial<TransferTask>, number, string, string]>([
    ['half of 1 MiB', { totalBytes: MIB, transferredBytes: MIB / 2 }, 50, '50.0%', '512 KB / 1.0 MB (50%)'],
    ['nothing yet', { transferredBytes: 0 }, 0, '0.0%', '0 B / 1.0 MB (0%)'],
    ['past its size', { totalBytes: 1000, transferredBytes: 1500 }, 100, '100.0%', '1.5 KB / 1000 B (100%)'],
    ['a tie at one decimal', { totalBytes: 2000, transferredBytes: 1 }, 0.05, '0.1%', '1 B / 2.0 KB (0%)'],
    ['a tie at no decimals', { totalBytes: 200, transferredBytes: 1 }, 0.5, '0.5%', '1 B / 200 B (1%)'],
    ['unknown size, not done', { totalBytes: 0, transferredBytes: 0 }, 0, '0.0%', '0 B / 0 B (0%)'],
    ['unknown size, done', { status: 'completed', totalBytes: 0, transferredBytes: 0 }, 100, '100.0%', '0 B'],
    ['done shows the total only', { status: 'skipped', totalBytes: 3 * MIB, transferredBytes: 0 }, 0, '0.0%', '3.0 MB'],
  ])('%s', (_name, fields, percent, width, label) => {
    const task = transferTask(fields);
    expect(taskPercent(task)).toBeCloseTo(percent, 12);
    expect(percentWidth(taskPercent(task))).toBe(width);
    expect(sizeLabel(task)).toBe(label);
  });
});

describe('speed pill', () => {
  it.each<[Partial<TransferTask>, string | null]>([
    [{ status: 'running', speedBps: 2 * MIB, etaSeconds: 75 }, '2.00 MB/s • 1m 15s'],
    [{ status: 'running', speedBps: null, etaSeconds: null }, '0 MB/s • —'],
    [{ status: 'running', speedBps: 512, etaSeconds: 1e9 }, '1 KB/s • 277777h 46m'],
    [{ status: 'queued', speedBps: MIB, etaSeconds: 3 }, null],
    [{ status: 'paused', speedBps: MIB, etaSeconds: 3 }, null],
  ])('%j -> %s', (fields, text) => {
    expect(speedPillText(transferTask(fields))).toBe(text);
  });
});

describe('meta tags', () => {
  it.each<[string, Partial<TransferTask>, string[]]>([
    ['a download names its streams', { direction: 'download', protocol: 'H3/QUIC', activeStreams: 8 }, ['H3/QUIC', '8 luồng']],
    ['a small upload goes multipart', { totalBytes: 5_242_880, chunkSizeBytes: 8 * MIB }, ['H2', 'Multipart']],
    ['one byte more is chunked', { totalBytes: 5_242_881, chunkSizeBytes: 8 * MIB }, ['H2', 'Chunk 8.0 MB']],
    [
      'a small upload with a resumable session is chunked',
      { totalBytes: 10, chunkSizeBytes: 256 * MIB, resumableUri: 'https://upload.example/session' },
      ['H2', 'Chunk 256 MB'],
    ],
    ['an upload without a chunk size has no method tag', { chunkSizeBytes: 0 }, ['H2']],
  ])('%s', (_name, fields, tags) => {
    expect(metaTags(transferTask(fields))).toEqual(tags);
  });
});

describe('segment map', () => {
  const segment = (index: number, start: number, end: number, downloaded: number) => ({
    index,
    start,
    end,
    downloaded,
    completed: false,
  });

  it('fills each cell by its inclusive range, capped and rounded half up', () => {
    const map = segmentMap(
      transferTask({
        direction: 'download',
        segments: [segment(0, 0, 99, 100), segment(1, 100, 199, 50), segment(2, 200, 399, 1), segment(3, 400, 599, 500), segment(7, 5, 4, 0)],
      }),
    );
    expect(map).toEqual({
      title: 'Phân mảnh đa luồng: 5 chunks',
      cells: [
        { key: 0, width: '100%' },
        { key: 1, width: '50%' },
        // 1 of 200 bytes is 0.5 %.
        { key: 2, width: '1%' },
        { key: 3, width: '100%' },
        // An empty range counts as one byte.
        { key: 7, width: '0%' },
      ],
    });
  });

  it.each<[string, Partial<TransferTask>]>([
    ['a download of one segment', { direction: 'download', segments: [segment(0, 0, 9, 5)] }],
    ['an upload', { direction: 'upload', segments: [segment(0, 0, 9, 5), segment(1, 10, 19, 0)] }],
    ['a finished download', { direction: 'download', status: 'completed', segments: [segment(0, 0, 9, 10), segment(1, 10, 19, 10)] }],
  ])('none for %s', (_name, fields) => {
    expect(segmentMap(transferTask(fields))).toBeNull();
  });
});
