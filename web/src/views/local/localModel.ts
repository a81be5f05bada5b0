// Pure logic of the local pane (LocalBrowser.tsx): breadcrumb crumbs of a local path, the filter
// and the sort of a listing's entries, the selection rules, the comparison that lets a silent
// refresh keep the screen, the refusal of lossy entries and the proposed name of a zip archive. No React, so tests import it
// directly. Sorting and filtering are separate steps: the view sorts once per listing and sort
// order, then filters the sorted list while the user types, without sorting again.
import { nameCollator, splitFileName } from '../../lib/format';
import type { LocalEntry } from '../../lib/types';

export interface LocalCrumb {
  label: string;
  path: string;
}

export type LocalSortKey = 'name' | 'size' | 'modifiedMs';
export type SortDirection = 'ascending' | 'descending';

export interface LocalSort {
  key: LocalSortKey;
  direction: SortDirection;
}

export const DEFAULT_LOCAL_SORT: LocalSort = { key: 'name', direction: 'ascending' };

/** The sort select's options: value "key:direction" and label. */
export const LOCAL_SORT_OPTIONS: ReadonlyArray<{ value: string; label: string }> = [
  { value: 'name:ascending', label: 'Tên A → Z' },
  { value: 'name:descending', label: 'Tên Z → A' },
  { value: 'modifiedMs:descending', label: 'Mới nhất' },
  { value: 'modifiedMs:ascending', label: 'Cũ nhất' },
  { value: 'size:descending', label: 'Lớn nhất' },
  { value: 'size:ascending', label: 'Nhỏ nhất' },
];

export type LocalViewMode = 'grid' | 'list';

/** Only the exact text "grid" selects the card view. */
export function parseLocalViewMode(stored: string | null): LocalViewMode {
  return stored === 'grid' ? 'grid' : 'list';
}

export function localCrumbs(path: string): LocalCrumb[] {
  const trimmed = path.trim();
  if (trimmed === '') return [];
  if (!trimmed.startsWith('/')) return [{ label: trimmed, path: trimmed }];
  const crumbs: LocalCrumb[] = [{ label: '/', path: '/' }];
  const segments: string[] = [];
  for (const segment of trimmed.split('/')) {
    if (segment === '') continue;
    segments.push(segment);
    crumbs.push({ label: segment, path: `/${segments.join('/')}` });
  }
  return crumbs;
}


export function compareNames(a: string, b: string): number {
  return nameCollator.compare(a, b);
}

// Each listing's names are ordered by the collator once; every later sort of the same listing
// (another key, the other direction, ties) compares these integer ranks instead, which keeps
// re-sorting a folder of a hundred thousand entries quick.
const nameRankCache = new WeakMap<readonly LocalEntry[], Int32Array>();

/** Rank of each position's name in collator order; names the collator finds equal share one. */
function nameRanks(entries: readonly LocalEntry[]): Int32Array {
  const cached = nameRankCache.get(entries);
  if (cached) return cached;
  const names = entries.map((entry) => entry.name);
  const order = names.map((_, index) => index).sort((a, b) => nameCollator.compare(names[a], names[b]));
  const ranks = new Int32Array(entries.length);
  let rank = 0;
  for (let i = 0; i < order.length; i += 1) {
    if (i > 0 && nameCollator.compare(names[order[i - 1]], names[order[i]]) !== 0) rank += 1;
    ranks[order[i]] = rank;
  }
  nameRankCache.set(entries, ranks);
  return ranks;
}

/** A new, stably sorted array; the input is left as it is. */
export function sortLocalEntries(entries: readonly LocalEntry[], sort: LocalSort): LocalEntry[] {
  const factor = sort.direction === 'ascending' ? 1 : -1;
  const ranks = nameRanks(entries);
  // Positions are sorted, so every comparison reads plain arrays.
  const dirs = entries.map((entry) => entry.isDir);
  const folderFirst = (a: number, b: number) => (dirs[a] === dirs[b] ? 0 : dirs[a] ? -1 : 1);
  const byName = (a: number, b: number) => ranks[a] - ranks[b];
  let compare: (a: number, b: number) => number;
  switch (sort.key) {
    case 'name':
      compare = (a, b) => folderFirst(a, b) || factor * byName(a, b);
      break;
    case 'size': {
      const sizes = entries.map((entry) => entry.size);
      // Ties fall back to the names, ascending whatever the direction.
      compare = (a, b) => folderFirst(a, b) || factor * (sizes[a] - sizes[b]) || byName(a, b);
      break;
    }
    case 'modifiedMs': {
      const times = entries.map((entry) => entry.modifiedMs ?? 0);
      compare = (a, b) => factor * (times[a] - times[b]) || byName(a, b);
      break;
    }
  }
  // Equal keys fall back to the position, which keeps the sort stable on any engine.
  const positions = entries.map((_, index) => index).sort((a, b) => compare(a, b) || a - b);
  return positions.map((index) => entries[index]);
}

/** The entries whose name contains the trimmed filter text, ignoring case, in their order. */
export function filterLocalEntries(entries: readonly LocalEntry[], filterText: string): readonly LocalEntry[] {
  const needle = filterText.trim().toLowerCase();
  if (needle === '') return entries;
  return entries.filter((entry) => entry.name.toLowerCase().includes(needle));
}

export function visibleLocalEntries(
  entries: readonly LocalEntry[],
  filterText: string,
  sort: LocalSort,
): readonly LocalEntry[] {
  return filterLocalEntries(sortLocalEntries(entries, sort), filterText);
}

export function sortValue(sort: LocalSort): string {
  return `${sort.key}:${sort.direction}`;
}

export function parseSortValue(value: string): LocalSort {
  const [key, direction] = value.split(':');
  const knownKey = key === 'name' || key === 'size' || key === 'modifiedMs';
  const knownDirection = direction === 'ascending' || direction === 'descending';
  return knownKey && knownDirection ? { key, direction } : DEFAULT_LOCAL_SORT;
}

/** A table header click: the active key flips, another starts ascending by name, else descending. */
export function sortAfterHeaderClick(current: LocalSort, key: LocalSortKey): LocalSort {
  if (current.key === key) {
    return { key, direction: current.direction === 'ascending' ? 'descending' : 'ascending' };
  }
  return { key, direction: key === 'name' ? 'ascending' : 'descending' };
}

/** Whether two entry lists show the same thing, position by position. */
export function sameLocalListing(a: readonly LocalEntry[], b: readonly LocalEntry[]): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i += 1) {
    const x = a[i];
    const y = b[i];
    if (
      x.key !== y.key ||
      x.path !== y.path ||
      x.name !== y.name ||
      x.size !== y.size ||
      x.modifiedMs !== y.modifiedMs ||
      x.isDir !== y.isDir
    ) {
      return false;
    }
  }
  return true;
}

// The selection holds entry keys: a path for every entry whose path is text, so that lossy
// entries sharing one path text are chosen one by one.

export function toggleSelection(selection: ReadonlySet<string>, key: string): Set<string> {
  const next = new Set(selection);
  if (next.has(key)) next.delete(key);
  else next.add(key);
  return next;
}

export function allVisibleSelected(visible: readonly LocalEntry[], selection: ReadonlySet<string>): boolean {
  if (visible.length === 0) return false;
  for (const entry of visible) if (!selection.has(entry.key)) return false;
  return true;
}

/** Select all: removes the visible keys when all are selected, else adds them; hidden ones stay. */
export function selectAllVisible(visible: readonly LocalEntry[], selection: ReadonlySet<string>): Set<string> {
  const next = new Set(selection);
  if (allVisibleSelected(visible, selection)) {
    for (const entry of visible) next.delete(entry.key);
  } else {
    for (const entry of visible) next.add(entry.key);
  }
  return next;
}

/** The selection limited to keys present in the entries; the same set when nothing goes. */
export function pruneSelection(selection: ReadonlySet<string>, entries: readonly LocalEntry[]): ReadonlySet<string> {
  if (selection.size === 0) return selection;
  const present = new Set(entries.map((entry) => entry.key));
  let pruned = false;
  for (const key of selection) {
    if (!present.has(key)) {
      pruned = true;
      break;
    }
  }
  if (!pruned) return selection;
  return new Set([...selection].filter((key) => present.has(key)));
}

/** The selected visible entries, in visible order. */
export function selectedVisibleEntries(visible: readonly LocalEntry[], selection: ReadonlySet<string>): LocalEntry[] {
  if (selection.size === 0) return [];
  return visible.filter((entry) => selection.has(entry.key));
}

/**
 * Why nothing may be done with these entries, or null when every one can be acted on. A lossy
 * entry's path would reach another file or none, so an operation that holds one does nothing.
 */
export function lossyRefusal(entries: readonly LocalEntry[]): string | null {
  const lossy = entries.filter((entry) => entry.lossy);
  if (lossy.length === 0) return null;
  const what = lossy.length === 1 ? `"${lossy[0].name}"` : `${lossy.length} mục`;
  return (
    `Không thể thao tác với ${what}: tên hoặc đường dẫn có ký tự không phải UTF-8 nên ứng dụng ` +
    'không xác định được đúng tệp. Hãy đổi tên rồi thử lại.'
  );
}

/** The archive name proposed for the chosen entries of the folder `currentPath`. */
export function proposedZipName(entries: readonly LocalEntry[], currentPath: string): string {
  if (entries.length === 1) {
    const [entry] = entries;
    if (entry.isDir) return `${entry.name}.zip`;
    const { stem } = splitFileName(entry.name);
    return `${stem === '' ? entry.name : stem}.zip`;
  }
  const segments = currentPath.split(/[/\\]/).filter((segment) => segment !== '');
  const folder = segments.length > 0 ? segments[segments.length - 1] : 'Archive';
  return `${folder}_${entries.length}_muc.zip`;
}

/** A card's meta line: "Thư mục" or the size, then the date when known. */
export function localMetaLine(entry: LocalEntry, sizeText: string, formatDate: (ms: number) => string): string {
  const head = entry.isDir ? 'Thư mục' : sizeText;
  if (entry.modifiedMs === null || entry.modifiedMs === 0) return head;
  return `${head} • ${formatDate(entry.modifiedMs)}`;
}
