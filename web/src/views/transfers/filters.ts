// The transfer list's status tabs, direction and text filters and sort orders, as a predicate and a
// stable comparator over `TransferTask`s, with their start values and the texts of their controls.
// The view keeps the filter state and calls `filterAndSortTasks` whenever the tasks or a filter change.
import { nameCollator } from '../../lib/format';
import type { TransferDirection, TransferStatus, TransferTask } from '../../lib/types';
import type { TransferCounts } from './controls';

export type StatusTab = 'all' | 'active' | 'completed' | 'failed';
export type DirectionFilter = 'all' | TransferDirection;
export type SortOrder = 'newest' | 'size_desc' | 'progress_desc' | 'name_asc';

export interface TransferFilters {
  tab: StatusTab;
  direction: DirectionFilter;
  text: string;
  sort: SortOrder;
}

export const START_FILTERS: Readonly<TransferFilters> = {
  tab: 'all',
  direction: 'all',
  text: '',
  sort: 'progress_desc',
};

const TAB_STATUSES: Record<Exclude<StatusTab, 'all'>, readonly TransferStatus[]> = {
  active: ['running', 'queued', 'hashing', 'paused'],
  completed: ['completed', 'skipped'],
  failed: ['failed', 'cancelled'],
};

export interface TabOption {
  tab: StatusTab;
  label: string;
  /** Which of the counts the tab shows. */
  count: keyof Pick<TransferCounts, 'all' | 'active' | 'completed' | 'failed'>;
}

export const TAB_OPTIONS: readonly TabOption[] = [
  { tab: 'all', label: 'Tất cả', count: 'all' },
  { tab: 'active', label: 'Đang xử lý', count: 'active' },
  { tab: 'completed', label: 'Hoàn tất', count: 'completed' },
  { tab: 'failed', label: 'Lỗi / Hủy', count: 'failed' },
];

export const DIRECTION_OPTIONS: readonly { value: DirectionFilter; label: string }[] = [
  { value: 'all', label: 'Upload & Download' },
  { value: 'upload', label: 'Chỉ Upload' },
  { value: 'download', label: 'Chỉ Download' },
];

export const SORT_OPTIONS: readonly { value: SortOrder; label: string }[] = [
  { value: 'newest', label: 'Mới nhất' },
  { value: 'size_desc', label: 'Dung lượng lớn nhất' },
  { value: 'progress_desc', label: 'Tiến độ cao nhất' },
  { value: 'name_asc', label: 'Tên A → Z' },
];

export function passesTab(task: Pick<TransferTask, 'status'>, tab: StatusTab): boolean {
  return tab === 'all' || TAB_STATUSES[tab].includes(task.status);
}

/** Trimmed and lower-cased, as the text filter compares it. */
export function normalizeFilterText(text: string): string {
  return text.trim().toLowerCase();
}

/** Whether a task passes all three filters; `needle` is already normalized. */
export function passesFilters(
  task: Pick<TransferTask, 'status' | 'direction' | 'fileName' | 'localPath'>,
  tab: StatusTab,
  direction: DirectionFilter,
  needle: string,
): boolean {
  if (!passesTab(task, tab)) return false;
  if (direction !== 'all' && task.direction !== direction) return false;
  if (needle === '') return true;
  return task.fileName.toLowerCase().includes(needle) || task.localPath.toLowerCase().includes(needle);
}


/** Share of the bytes moved; a task of unknown size counts as 0. */
function progressRatio(task: Pick<TransferTask, 'totalBytes' | 'transferredBytes'>): number {
  return task.totalBytes > 0 ? task.transferredBytes / task.totalBytes : 0;
}

/** The comparator of a sort order; null for "newest", which keeps the given order. */
export function sortComparator(
  sort: SortOrder,
): ((a: TransferTask, b: TransferTask) => number) | null {
  switch (sort) {
    case 'size_desc':
      return (a, b) => b.totalBytes - a.totalBytes;
    case 'progress_desc':
      return (a, b) => progressRatio(b) - progressRatio(a);
    case 'name_asc':
      return (a, b) => nameCollator.compare(a.fileName, b.fileName);
    case 'newest':
      return null;
  }
}

/** The tasks the list shows, in its order; a new array, `tasks` is left as it is. */
export function filterAndSortTasks(tasks: readonly TransferTask[], filters: TransferFilters): TransferTask[] {
  const needle = normalizeFilterText(filters.text);
  const shown = tasks.filter((task) => passesFilters(task, filters.tab, filters.direction, needle));
  const compare = sortComparator(filters.sort);
  // Array.prototype.sort is stable, so ties keep the shell's newest-first order.
  return compare ? shown.sort(compare) : shown;
}

/** Whether "Xóa lọc" is shown: the direction, the text or the sort differs from its start value. */
export function filtersChanged(filters: TransferFilters): boolean {
  return (
    filters.direction !== START_FILTERS.direction ||
    filters.text !== START_FILTERS.text ||
    filters.sort !== START_FILTERS.sort
  );
}

/** What "Xóa lọc" leaves: the start values, with the status tab kept. */
export function clearedFilters(filters: TransferFilters): TransferFilters {
  return { ...START_FILTERS, tab: filters.tab };
}

/** The count line under the filters. */
export function countLine(shown: number, all: number): string {
  return `Hiển thị ${shown} / ${all} tác vụ`;
}

/** Above this many shown tasks the list renders progressively. */
export const PROGRESSIVE_LIST_THRESHOLD = 80;

export function rendersProgressively(shownCount: number): boolean {
  return shownCount > PROGRESSIVE_LIST_THRESHOLD;
}
