import { describe, expect, it } from 'vitest';
import type { TransferStatus } from '../src/lib/types';
import {
  bulkButtons,
  bulkSuccessToast,
  rowControls,
  transferCounts,
  type BulkAction,
  type TransferCounts,
} from '../src/views/transfers/controls';
import { transferTask } from './transferTask';

const kinds = (status: TransferStatus, fields: Parameters<typeof transferTask>[0] = {}) =>
  rowControls(transferTask({ status, ...fields }), null).map((control) => control.kind);

describe('row controls by status', () => {
  // An upload with a Drive file id, so the share column shows wherever the status allows it.
  it.each<[TransferStatus, string[]]>([
    ['queued', ['pause', 'cancel']],
    ['hashing', ['pause', 'cancel']],
    ['running', ['pause', 'cancel']],
    ['paused', ['resume', 'cancel']],
    ['completed', ['share', 'reveal', 'remove']],
    ['failed', ['retry', 'cancel', 'remove']],
    ['cancelled', ['resume', 'remove']],
    ['skipped', ['share', 'remove']],
  ])('an uploaded file in %s shows %j', (status, expected) => {
    expect(kinds(status, { driveFileId: 'drive-1' })).toEqual(expected);
  });

  it.each<[string, Parameters<typeof transferTask>[0], boolean]>([
    ['a completed upload without a Drive id', { status: 'completed', driveFileId: null }, false],
    ['a completed download with a Drive id', { status: 'completed', direction: 'download', driveFileId: 'd' }, false],
    ['a skipped download with a Drive id', { status: 'skipped', direction: 'download', driveFileId: 'd' }, false],
    ['a running upload with a Drive id', { status: 'running', driveFileId: 'd' }, false],
    ['a completed upload with a Drive id', { status: 'completed', driveFileId: 'd' }, true],
    ['a skipped upload with a Drive id', { status: 'skipped', driveFileId: 'd' }, true],
  ])('share for %s: %s', (_name, fields, shown) => {
    expect(rowControls(transferTask(fields), null).some((control) => control.kind === 'share')).toBe(shown);
  });

  it('carries the fixed tooltips, names and extra classes', () => {
    const completed = rowControls(transferTask({ status: 'completed', driveFileId: 'd' }), null);
    const failed = rowControls(transferTask({ status: 'failed' }), null);
    const paused = rowControls(transferTask({ status: 'paused' }), null);
    const byKind = Object.fromEntries(
      [...completed, ...failed, ...paused, ...rowControls(transferTask({ status: 'running' }), null)].map((c) => [
        c.kind,
        [c.title, c.label, c.extraClass],
      ]),
    );
    expect(byKind).toEqual({
      pause: ['Tạm dừng', 'Tạm dừng', ''],
      resume: ['Tiếp tục', 'Tiếp tục', ''],
      retry: ['Thử lại', 'Thử lại', ''],
      share: ['Tạo & copy link chia sẻ công khai', 'Chia sẻ link', 'btn-share'],
      reveal: ['Mở vị trí tệp', 'Mở vị trí tệp', ''],
      cancel: ['Hủy', 'Hủy', 'btn-danger'],
      remove: ['Xóa khỏi danh sách', 'Xóa khỏi danh sách', ''],
    });
  });

  it('marks only the share button of the task whose link is being made as busy', () => {
    const task = transferTask({ status: 'completed', driveFileId: 'd' });
    const other = transferTask({ status: 'completed', driveFileId: 'e' });
    const busy = (id: string | null, row = task) =>
      rowControls(row, id).filter((control) => control.busy).map((control) => control.kind);
    expect(busy(task.id)).toEqual(['share']);
    expect(busy(other.id)).toEqual([]);
    expect(busy(null)).toEqual([]);
    expect(busy(task.id, other)).toEqual([]);
  });
});

const ZERO: TransferCounts = {
  all: 1,
  active: 0,
  completed: 0,
  failed: 0,
  onlyFailed: 0,
  cancellable: 0,
  pausable: 0,
  paused: 0,
  clearable: 0,
};

describe('counts over all tasks', () => {
  it.each<[TransferStatus, Partial<TransferCounts>]>([
    ['running', { active: 1, cancellable: 1, pausable: 1 }],
    ['queued', { active: 1, cancellable: 1, pausable: 1 }],
    ['hashing', { active: 1, cancellable: 1, pausable: 1 }],
    ['paused', { active: 1, cancellable: 1, paused: 1 }],
    ['completed', { completed: 1, clearable: 1 }],
    ['skipped', { completed: 1, clearable: 1 }],
    ['failed', { failed: 1, onlyFailed: 1, cancellable: 1 }],
    ['cancelled', { failed: 1, clearable: 1 }],
  ])('one %s task counts in %j', (status, counted) => {
    expect(transferCounts([transferTask({ status })])).toEqual({ ...ZERO, ...counted });
  });

  it('adds up a mixed list', () => {
    const statuses: TransferStatus[] = ['running', 'running', 'paused', 'failed', 'cancelled', 'skipped'];
    expect(transferCounts(statuses.map((status) => transferTask({ status })))).toEqual({
      all: 6,
      active: 3,
      completed: 1,
      failed: 2,
      onlyFailed: 1,
      cancellable: 4,
      pausable: 2,
      paused: 1,
      clearable: 2,
    });
  });

  it('is all zeros for no tasks', () => {
    expect(transferCounts([])).toEqual({ ...ZERO, all: 0 });
  });
});

describe('bulk buttons', () => {
  const summary = (counts: Partial<TransferCounts>, running: BulkAction | null = null) =>
    bulkButtons({ ...ZERO, ...counts }, running).map((b) => [b.action, b.text, b.disabled, b.busy]);

  it('leaves retry out without failed tasks and enables each other button by its own count', () => {
    expect(summary({})).toEqual([
      ['pauseAll', 'Tạm dừng tất cả', true, false],
      ['resumeAll', 'Tiếp tục tất cả', true, false],
      ['cancelAll', 'Hủy tất cả', true, false],
      ['clearFinished', 'Xóa đã xong', true, false],
    ]);
    expect(summary({ onlyFailed: 3, pausable: 1, paused: 2, cancellable: 4, clearable: 5 })).toEqual([
      ['retryFailed', 'Thử lại lỗi (3)', false, false],
      ['pauseAll', 'Tạm dừng tất cả', false, false],
      ['resumeAll', 'Tiếp tục tất cả', false, false],
      ['cancelAll', 'Hủy tất cả', false, false],
      ['clearFinished', 'Xóa đã xong', false, false],
    ]);
  });

  it.each<[BulkAction, string]>([
    ['retryFailed', 'Đang thử lại...'],
    ['pauseAll', 'Đang tạm dừng...'],
    ['resumeAll', 'Đang tiếp tục...'],
    ['cancelAll', 'Đang hủy...'],
    ['clearFinished', 'Đang xóa...'],
  ])('while %s runs it shows %s, spins, and every button is disabled', (running, busyLabel) => {
    const buttons = bulkButtons({ ...ZERO, onlyFailed: 1, pausable: 1, paused: 1, cancellable: 1, clearable: 1 }, running);
    expect(buttons.every((button) => button.disabled)).toBe(true);
    expect(buttons.filter((button) => button.busy).map((button) => [button.action, button.text])).toEqual([
      [running, busyLabel],
    ]);
  });

  it('gives retry the primary class and cancel the danger class', () => {
    const buttons = bulkButtons({ ...ZERO, onlyFailed: 1 }, null);
    expect(Object.fromEntries(buttons.map((b) => [b.action, b.extraClass]))).toEqual({
      retryFailed: 'btn-primary',
      pauseAll: '',
      resumeAll: '',
      cancelAll: 'btn-danger',
      clearFinished: '',
    });
  });

  it.each<[BulkAction, string]>([
    ['retryFailed', 'Đã đưa 7 tác vụ lỗi vào hàng đợi thử lại'],
    ['pauseAll', 'Đã tạm dừng tất cả tác vụ đang chạy/chờ'],
    ['resumeAll', 'Đã tiếp tục tất cả tác vụ đang tạm dừng'],
    ['cancelAll', 'Đã hủy tất cả tác vụ đang hoạt động'],
    ['clearFinished', 'Đã dọn danh sách tác vụ đã hoàn tất / đã hủy'],
  ])('toast after %s', (action, text) => {
    expect(bulkSuccessToast(action, 7)).toBe(text);
  });
});
