// Share links outside React: the text copied for a batch of links, the guarded clipboard copy, and
// the share history (newest first, one entry per file, at most 20) kept under
// "zephlane-share-history".
//
// The history is ONE module-level store that both Drive tabs subscribe to (useSyncExternalStore),
// rather than a copy per tab: a link made in one tab then shows at once in the other tab's
// history dialog, and a later change in either tab can never write back a list that lacks it.
// The store loads lazily on first use and writes the loaded list back at once (the load also
// drops malformed entries); `resetShareHistoryStore` forgets it so tests start from storage.
import { readJsonStorage, writeJsonStorage, STORAGE_KEYS } from '../../lib/storage';
import type { ShareLink } from '../../lib/types';
import { copyText as writeClipboard } from '../transfers/clipboard';

export type ShareRole = 'reader' | 'writer';

export interface ShareHistoryEntry {
  fileId: string;
  name: string;
  url: string;
  role: ShareRole;
  /** Milliseconds since the Unix epoch. */
  createdAt: number;
}

export const SHARE_HISTORY_LIMIT = 20;

/** One link gives its url alone; several give "{name}: {url}" lines. */
export function shareLinksText(links: readonly ShareLink[]): string {
  if (links.length === 1) return links[0].url;
  return links.map((link) => `${link.name}: ${link.url}`).join('\n');
}

/** Copies a non-empty text (clipboard, then the document's copy command); answers whether it worked. */
export async function copyText(text: string): Promise<boolean> {
  if (text === '') return false;
  return writeClipboard(text);
}

/** Keeps the stored elements with a text fileId, name and url; anything else loads as empty. */
export function parseShareHistory(value: unknown): ShareHistoryEntry[] {
  if (!Array.isArray(value)) return [];
  const entries: ShareHistoryEntry[] = [];
  for (const element of value) {
    if (element === null || typeof element !== 'object') continue;
    const record = element as Record<string, unknown>;
    if (typeof record.fileId !== 'string' || typeof record.name !== 'string' || typeof record.url !== 'string') continue;
    entries.push({
      fileId: record.fileId,
      name: record.name,
      url: record.url,
      role: record.role === 'writer' ? 'writer' : 'reader',
      createdAt: typeof record.createdAt === 'number' && Number.isFinite(record.createdAt) ? record.createdAt : 0,
    });
  }
  return entries.slice(0, SHARE_HISTORY_LIMIT);
}

/** The new links first, in the answer's order, then the older entries of other files. */
export function mergeShareHistory(
  previous: readonly ShareHistoryEntry[],
  links: readonly ShareLink[],
  role: ShareRole,
  now: number,
): ShareHistoryEntry[] {
  const fresh: ShareHistoryEntry[] = [];
  const ids = new Set<string>();
  for (const link of links) {
    if (ids.has(link.fileId)) continue;
    ids.add(link.fileId);
    fresh.push({ fileId: link.fileId, name: link.name, url: link.url, role, createdAt: now });
  }
  return [...fresh, ...previous.filter((entry) => !ids.has(entry.fileId))].slice(0, SHARE_HISTORY_LIMIT);
}

let history: ShareHistoryEntry[] | null = null;
const listeners = new Set<() => void>();

export function getShareHistory(): ShareHistoryEntry[] {
  if (history === null) {
    history = parseShareHistory(readJsonStorage<unknown>(STORAGE_KEYS.shareHistory, null));
    writeJsonStorage(STORAGE_KEYS.shareHistory, history);
  }
  return history;
}

export function updateShareHistory(update: (entries: ShareHistoryEntry[]) => ShareHistoryEntry[]): void {
  const next = update(getShareHistory());
  if (next === history) return;
  history = next;
  writeJsonStorage(STORAGE_KEYS.shareHistory, next);
  for (const listener of [...listeners]) listener();
}

export function subscribeShareHistory(listener: () => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

/** Forgets the loaded history; the next read loads it from storage again. For tests. */
export function resetShareHistoryStore(): void {
  history = null;
}
