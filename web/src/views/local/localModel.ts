// Pure logic of the local pane (LocalBrowser.tsx): breadcrumb crumbs of a local path, the filter
// and the sort of a listing's entries, the selection rules, the comparison that lets a silent
// refresh keep the screen, and the proposed name of a zip archive. No React, so tests import it
// directly. Sorting and filtering are separate steps: the view sorts once per listing and sort
// order, then filters the sorted list while the user types, without sorting again.
import { splitFileName } from '../../lib/format';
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

// One collator for every comparison: creating one per call would dominate long sorts.
const collator = new Intl.Collator('vi', { numeric: true, sensitivity: 'base' });

export function compareNames(a: string, b: string): number {
  return collator.compare(a, b);
}

function folderFirst(a: LocalEntry, b: LocalEntry): number {
  if (a.isDir === b.isDir) return 0;
  return a.isDir ? -1 : 1;
}

/** A new, stably sorted array; the input is left as it is. */
export function sortLocalEntries(entries: readonly LocalEntry[], sort: LocalSort): LocalEntry[] {
  const factor = sort.direction === 'ascending' ? 1 : -1;
  let compare: (a: LocalEntry, b: LocalEntry) => number;
  switch (sort.key) {
    case 'name':
      compare = (a, b) => folderFirst(a, b) || factor * collator.compare(a.name, b.name);
      break;
    case 'size':
      // Ties fall back to the names, ascending whatever the direction.
      compare = (a, b) => folderFirst(a, b) || factor * (a.size - b.size) || collator.compare(a.name, b.name);
      break;
    case 'modifiedMs':
      compare = (a, b) =>
        factor * ((a.modifiedMs ?? 0) - (b.modifiedMs ?? 0)) || collator.compare(a.name, b.name);
      break;
  }
  return entries.slice().sort(compare);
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

export function toggleSelection(selection: ReadonlySet<string>, path: string): Set<string> {
  const next = new Set(selection);
  if (next.has(path)) next.delete(path);
  else next.add(path);
  return next;
}

export function allVisibleSelected(visible: readonly LocalEntry[], selection: ReadonlySet<string>): boolean {
  if (visible.length === 0) return false;
  for (const entry of visible) if (!selection.has(entry.path)) return false;
  return true;
}

/** Select all: removes the visible paths when all are selected, else adds them; hidden ones stay. */
export function selectAllVisible(visible: readonly LocalEntry[], selection: ReadonlySet<string>): Set<string> {
  const next = new Set(selection);
  if (allVisibleSelected(visible, selection)) {
    for (const entry of visible) next.delete(entry.path);
  } else {
    for (const entry of visible) next.add(entry.path);
  }
  return next;
}

/** The selection limited to paths present in the entries; the same set when nothing goes. */
export function pruneSelection(selection: ReadonlySet<string>, entries: readonly LocalEntry[]): ReadonlySet<string> {
  if (selection.size === 0) return selection;
  const present = new Set(entries.map((entry) => entry.path));
  let pruned = false;
  for (const path of selection) {
    if (!present.has(path)) {
      pruned = true;
      break;
    }
  }
  if (!pruned) return selection;
  return new Set([...selection].filter((path) => present.has(path)));
}

/** The selected visible entries, in visible order. */
export function selectedVisibleEntries(visible: readonly LocalEntry[], selection: ReadonlySet<string>): LocalEntry[] {
  if (selection.size === 0) return [];
  return visible.filter((entry) => selection.has(entry.path));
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
