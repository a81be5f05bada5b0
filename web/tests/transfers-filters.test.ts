import { describe, expect, it } from 'vitest';
import type { TransferStatus, TransferTask } from '../src/lib/types';
import {
  START_FILTERS,
  clearedFilters,
  countLine,
  filterAndSortTasks,
  filtersChanged,
  rendersProgressively,
  type SortOrder,
  type StatusTab,
  type TransferFilters,
} from '../src/views/transfers/filters';
import {
  keepAwakePressed,
  keepAwakeToast,
  parseQuickLimit,
  quickLimitOptions,
  speedLimitToast,
  withKeepAwakeToggled,
  withSpeedLimit,
} from '../src/views/transfers/quickSettings';
import { transferTask } from './transferTask';
import { appSettings } from './records';

const names = (tasks: TransferTask[]) => tasks.map((task) => task.fileName);
const filters = (fields: Partial<TransferFilters>): TransferFilters => ({ ...START_FILTERS, sort: 'newest', ...fields });

describe('status tabs', () => {
  const statuses: TransferStatus[] = ['queued', 'hashing', 'running', 'paused', 'completed', 'failed', 'cancelled', 'skipped'];
  const tasks = statuses.map((status) => transferTask({ status, fileName: status }));

  it.each<[StatusTab, TransferStatus[]]>([
    ['all', statuses],
    ['active', ['queued', 'hashing', 'running', 'paused']],
    ['completed', ['completed', 'skipped']],
    ['failed', ['failed', 'cancelled']],
  ])('%s takes %j', (tab, expected) => {
    expect(names(filterAndSortTasks(tasks, filters({ tab })))).toEqual(expected);
  });
});

describe('direction and text filters', () => {
  const tasks = [
    transferTask({ fileName: 'Báo cáo Quý 1.xlsx', localPath: '/home/an/Tài liệu/Báo cáo Quý 1.xlsx' }),
    transferTask({ direction: 'download', fileName: 'photo.JPG', localPath: '/home/an/Downloads/photo.JPG' }),
    transferTask({ direction: 'download', fileName: 'notes.txt', localPath: '/mnt/Backup/notes.txt' }),
  ];

  it.each<[string, Partial<TransferFilters>, string[]]>([
    ['every direction', {}, ['Báo cáo Quý 1.xlsx', 'photo.JPG', 'notes.txt']],
    ['uploads only', { direction: 'upload' }, ['Báo cáo Quý 1.xlsx']],
    ['downloads only', { direction: 'download' }, ['photo.JPG', 'notes.txt']],
    ['name, any case, trimmed', { text: '  PHOTO.jpg ' }, ['photo.JPG']],
    ['the local path', { text: 'backup' }, ['notes.txt']],
    ['a folder in the path of several', { text: '/home/an/' }, ['Báo cáo Quý 1.xlsx', 'photo.JPG']],
    ['accented text, lower-cased', { text: 'TÀI LIỆU' }, ['Báo cáo Quý 1.xlsx']],
    ['accents are not ignored', { text: 'bao cao' }, []],
    ['blank text filters nothing', { text: '   ' }, ['Báo cáo Quý 1.xlsx', 'photo.JPG', 'notes.txt']],
    ['text and direction together', { text: 'home', direction: 'download' }, ['photo.JPG']],
  ])('%s', (_name, fields, expected) => {
    expect(names(filterAndSortTasks(tasks, filters(fields)))).toEqual(expected);
  });
});

describe('sort orders', () => {
  // The shell's order, newest first; names say where each sorts.
  const tasks = [
    transferTask({ fileName: 'file10.bin', totalBytes: 100, transferredBytes: 50 }),
    transferTask({ fileName: 'File2.bin', totalBytes: 300, transferredBytes: 300 }),
    transferTask({ fileName: 'ảnh.png', totalBytes: 100, transferredBytes: 100 }),
    transferTask({ fileName: 'empty.bin', totalBytes: 0, transferredBytes: 0, status: 'completed' }),
    transferTask({ fileName: 'anh.png', totalBytes: 300, transferredBytes: 0 }),
    transferTask({ fileName: 'file2.bin', totalBytes: 200, transferredBytes: 100 }),
  ];

  it.each<[SortOrder, string[]]>([
    ['newest', ['file10.bin', 'File2.bin', 'ảnh.png', 'empty.bin', 'anh.png', 'file2.bin']],
    // Ties keep the shell's order.
    ['size_desc', ['File2.bin', 'anh.png', 'file2.bin', 'file10.bin', 'ảnh.png', 'empty.bin']],
    // A task of unknown size sorts as 0 even when done.
    ['progress_desc', ['File2.bin', 'ảnh.png', 'file10.bin', 'file2.bin', 'empty.bin', 'anh.png']],
    // Numbers by value; "ảnh"/"anh" and "File2"/"file2" are equal and keep their order.
    ['name_asc', ['ảnh.png', 'anh.png', 'empty.bin', 'File2.bin', 'file2.bin', 'file10.bin']],
  ])('%s', (sort, expected) => {
    expect(names(filterAndSortTasks(tasks, filters({ sort })))).toEqual(expected);
  });

  it('sorts a copy and leaves the given list in its order', () => {
    const before = names(tasks);
    const sorted = filterAndSortTasks(tasks, filters({ sort: 'name_asc' }));
    expect(names(tasks)).toEqual(before);
    expect(sorted).not.toBe(tasks);
    expect(filterAndSortTasks(tasks, filters({ sort: 'newest' }))).not.toBe(tasks);
  });

  it('starts on progress, over every tab and direction', () => {
    expect(START_FILTERS).toEqual({ tab: 'all', direction: 'all', text: '', sort: 'progress_desc' });
  });
});

describe('clearing the filters', () => {
  it.each<[Partial<TransferFilters>, boolean]>([
    [{}, false],
    [{ tab: 'failed' }, false],
    [{ direction: 'upload' }, true],
    [{ text: 'a' }, true],
    // A blank text is still a change until it is cleared.
    [{ text: ' ' }, true],
    [{ sort: 'newest' }, true],
  ])('%j changed: %s', (fields, changed) => {
    expect(filtersChanged({ ...START_FILTERS, ...fields })).toBe(changed);
  });

  it('puts direction, text and sort back and keeps the tab', () => {
    expect(clearedFilters({ tab: 'completed', direction: 'download', text: 'x', sort: 'name_asc' })).toEqual({
      ...START_FILTERS,
      tab: 'completed',
    });
  });
});

describe('count line and progressive rendering', () => {
  it('writes the count line', () => {
    expect(countLine(3, 12)).toBe('Hiển thị 3 / 12 tác vụ');
  });

  it.each([
    [0, false],
    [80, false],
    [81, true],
  ])('%i shown tasks render progressively: %s', (count, progressive) => {
    expect(rendersProgressively(count)).toBe(progressive);
  });
});

const SETTINGS = appSettings({ downloadDir: '' });

describe('quick limit', () => {
  const quick = [
    ['0', 'Tốc độ: Không giới hạn'],
    ['5', 'Giới hạn: 5 MB/s'],
    ['15', 'Giới hạn: 15 MB/s'],
    ['30', 'Giới hạn: 30 MB/s'],
    ['60', 'Giới hạn: 60 MB/s'],
  ];

  it.each<[number, string[][]]>([
    [0, quick],
    [30, quick],
    [7.5, [['7.5', 'Giới hạn: 7.5 MB/s'], ...quick]],
    [100, [['100', 'Giới hạn: 100 MB/s'], ...quick]],
  ])('options for a limit of %s', (limit, expected) => {
    expect(quickLimitOptions(limit).map((option) => [option.value, option.label])).toEqual(expected);
  });

  it.each<[string, number]>([
    ['0', 0],
    ['15', 15],
    ['7.5', 7.5],
    ['abc', 0],
  ])('reads %j as %s', (value, limit) => {
    expect(parseQuickLimit(value)).toBe(limit);
  });

  it('changes only the limit of the settings', () => {
    expect(withSpeedLimit(SETTINGS, 15)).toEqual({ ...SETTINGS, speedLimitMbps: 15 });
  });

  it.each<[number, string]>([
    [0, 'Đã mở không giới hạn tốc độ truyền'],
    [15, 'Đã giới hạn tốc độ ở mức 15 MB/s'],
    [7.5, 'Đã giới hạn tốc độ ở mức 7.5 MB/s'],
  ])('toast for %s', (limit, text) => {
    expect(speedLimitToast(limit)).toBe(text);
  });
});

describe('keep-awake', () => {
  it.each<[boolean, boolean, string]>([
    [true, false, 'Đã tắt chống ngủ máy khi truyền tải'],
    [false, true, 'Đã bật chống ngủ máy khi truyền tải'],
  ])('from %s it saves %s', (current, next, toast) => {
    const settings = { ...SETTINGS, keepAwake: current };
    expect(keepAwakePressed(settings)).toBe(current);
    const saved = withKeepAwakeToggled(settings);
    expect(saved).toEqual({ ...SETTINGS, keepAwake: next });
    expect(keepAwakeToast(saved.keepAwake)).toBe(toast);
  });
});
