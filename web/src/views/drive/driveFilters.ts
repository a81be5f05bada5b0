// What the Drive browser shows of a listing: the kind and size filters, the name filter, the
// sort orders, the select-all rule and the pruning of a selection after a refresh. Pure
// functions over `DriveFile` lists, used by the view and its tests.
import { nameCollator } from '../../lib/format';
import type { DriveFile } from '../../lib/types';

export type DriveKind = 'all' | 'folder' | 'image' | 'media' | 'document' | 'archive' | 'other';
export type SizeFilter = 'all' | 'small' | 'medium' | 'large' | 'huge';
export type SortKey = 'name' | 'size' | 'modifiedTime';
export type SortDirection = 'ascending' | 'descending';

export interface SortState {
  key: SortKey;
  direction: SortDirection;
}

export interface DriveFilters {
  text: string;
  kind: DriveKind;
  size: SizeFilter;
}

export const KIND_OPTIONS: ReadonlyArray<{ value: DriveKind; label: string }> = [
  { value: 'all', label: 'Tất cả' },
  { value: 'folder', label: 'Thư mục' },
  { value: 'image', label: 'Hình ảnh' },
  { value: 'media', label: 'Video / Âm thanh' },
  { value: 'document', label: 'Tài liệu' },
  { value: 'archive', label: 'File nén' },
  { value: 'other', label: 'Khác' },
];

export const SIZE_OPTIONS: ReadonlyArray<{ value: SizeFilter; label: string }> = [
  { value: 'all', label: 'Mọi dung lượng' },
  { value: 'small', label: '< 1 MB' },
  { value: 'medium', label: '1 MB – 100 MB' },
  { value: 'large', label: '100 MB – 1 GB' },
  { value: 'huge', label: '> 1 GB' },
];

const MEDIA_EXT = ['.mp4', '.mkv', '.mov', '.avi', '.webm', '.mp3', '.wav', '.flac', '.m4a'];
const IMAGE_EXT = ['.png', '.jpg', '.jpeg', '.gif', '.webp', '.svg', '.bmp', '.heic', '.raw'];
const ARCHIVE_EXT = ['.zip', '.rar', '.7z', '.tar', '.gz', '.bz2', '.xz', '.iso', '.dmg'];
const DOCUMENT_EXT = ['.pdf', '.doc', '.docx', '.xls', '.xlsx', '.ppt', '.pptx', '.txt', '.csv', '.md', '.json'];

const endsWithAny = (name: string, list: readonly string[]) => list.some((ext) => name.endsWith(ext));
const containsAny = (text: string, list: readonly string[]) => list.some((part) => text.includes(part));

export function driveKindOf(item: Pick<DriveFile, 'isFolder' | 'mimeType' | 'name'>): Exclude<DriveKind, 'all'> {
  if (item.isFolder) return 'folder';
  const mime = (item.mimeType ?? '').toLowerCase();
  const name = (item.name ?? '').toLowerCase();
  if (mime.startsWith('video/') || mime.startsWith('audio/') || endsWithAny(name, MEDIA_EXT)) return 'media';
  if (mime.startsWith('image/') || endsWithAny(name, IMAGE_EXT)) return 'image';
  if (containsAny(mime, ['zip', 'compressed', 'archive']) || endsWithAny(name, ARCHIVE_EXT)) return 'archive';
  if (
    mime.startsWith('application/vnd.google-apps.') ||
    mime.startsWith('text/') ||
    containsAny(mime, ['pdf', 'word', 'spreadsheet', 'presentation']) ||
    endsWithAny(name, DOCUMENT_EXT)
  ) {
    return 'document';
  }
  return 'other';
}

const MB = 1024 * 1024;
const GB = 1024 * MB;

export function matchesSizeFilter(size: number, isFolder: boolean, filter: SizeFilter): boolean {
  if (filter === 'all') return true;
  if (isFolder) return false;
  switch (filter) {
    case 'small':
      return size < MB;
    case 'medium':
      return size >= MB && size < 100 * MB;
    case 'large':
      return size >= 100 * MB && size < GB;
    case 'huge':
      return size >= GB;
  }
}

export function filtersActive(filters: DriveFilters): boolean {
  return filters.text.trim() !== '' || filters.kind !== 'all' || filters.size !== 'all';
}


function timeOf(value: string | null): number {
  if (!value) return 0;
  const parsed = Date.parse(value);
  return Number.isFinite(parsed) ? parsed : 0;
}

export function compareItems(a: DriveFile, b: DriveFile, sort: SortState): number {
  const factor = sort.direction === 'ascending' ? 1 : -1;
  if (sort.key === 'modifiedTime') return factor * (timeOf(a.modifiedTime) - timeOf(b.modifiedTime));
  if (a.isFolder !== b.isFolder) return a.isFolder ? -1 : 1;
  if (sort.key === 'size') return factor * ((a.size ?? 0) - (b.size ?? 0));
  return factor * nameCollator.compare(a.name, b.name);
}

/** The items that pass the three filters, sorted (stable: ties keep the listing's order). */
export function visibleItems(items: readonly DriveFile[], filters: DriveFilters, sort: SortState): DriveFile[] {
  const needle = filters.text.trim().toLowerCase();
  const passing = items.filter(
    (item) =>
      (needle === '' || item.name.toLowerCase().includes(needle)) &&
      (filters.kind === 'all' || driveKindOf(item) === filters.kind) &&
      matchesSizeFilter(item.size, item.isFolder, filters.size),
  );
  return passing.sort((a, b) => compareItems(a, b, sort));
}

/** A click on a sort header: the active key flips, another key starts in its natural direction. */
export function nextSort(current: SortState, key: SortKey): SortState {
  if (current.key === key) {
    return { key, direction: current.direction === 'ascending' ? 'descending' : 'ascending' };
  }
  return { key, direction: key === 'name' ? 'ascending' : 'descending' };
}

/** Select all: removes the visible ids when all are selected, else adds them; hidden ids stay. */
export function toggleSelectAll(selection: ReadonlySet<string>, visible: readonly DriveFile[]): Set<string> {
  const next = new Set(selection);
  const allSelected = visible.length > 0 && visible.every((item) => selection.has(item.id));
  for (const item of visible) {
    if (allSelected) next.delete(item.id);
    else next.add(item.id);
  }
  return next;
}

export function allVisibleSelected(selection: ReadonlySet<string>, visible: readonly DriveFile[]): boolean {
  return visible.length > 0 && visible.every((item) => selection.has(item.id));
}

/** Keeps the ids still listed; the same set comes back when nothing was dropped. */
export function pruneSelection(selection: ReadonlySet<string>, items: readonly DriveFile[]): ReadonlySet<string> {
  if (selection.size === 0) return selection;
  const present = new Set(items.map((item) => item.id));
  let dropped = false;
  for (const id of selection) if (!present.has(id)) dropped = true;
  if (!dropped) return selection;
  return new Set([...selection].filter((id) => present.has(id)));
}
