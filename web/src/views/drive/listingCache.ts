// The Drive listings both browser instances share for the page's lifetime: folder listings by
// listing key ("{account}::{folderId}"), the list requests in flight, and the accounts whose four
// spaces were already prefetched. `fetchListing` is the one way the browser lists a folder or
// searches; `resetListingState` empties everything (account change, tests);
// `forgetUnnamedListings` drops what was listed while the sign-in status named no account.
import { api } from '../../lib/api';
import type { DriveFile } from '../../lib/types';

export const listingCache = new Map<string, DriveFile[]>();
export const pendingListings = new Map<string, Promise<DriveFile[]>>();
export const prefetchedAccounts = new Set<string>();

// Counts the resets. The back end lists for whichever account is active when a request runs, not
// the one it was keyed under: an answer to a request begun before a reset may hold another
// account's items.
let resets = 0;
// Counts the times the listings under "default" were dropped, for the same reason.
let unnamedForgets = 0;

/** The account part of the listing keys made while the status names no account. */
export const UNNAMED_ACCOUNT = 'default';

/** The account part of a listing key: the e-mail, or "default" without one. */
export function accountKey(email: string | null | undefined): string {
  return email ? email : UNNAMED_ACCOUNT;
}

export function listingKey(email: string | null | undefined, folderId: string): string {
  return `${accountKey(email)}::${folderId}`;
}

export function resetListingState(): void {
  listingCache.clear();
  pendingListings.clear();
  prefetchedAccounts.clear();
  resets += 1;
}

/**
 * Drops the listings made under "default". While the status names no account they are whichever
 * account's was active then, which need not be the account the status names next.
 */
export function forgetUnnamedListings(): void {
  const prefix = `${UNNAMED_ACCOUNT}::`;
  for (const key of [...listingCache.keys()]) if (key.startsWith(prefix)) listingCache.delete(key);
  for (const key of [...pendingListings.keys()]) if (key.startsWith(prefix)) pendingListings.delete(key);
  prefetchedAccounts.delete(UNNAMED_ACCOUNT);
  unnamedForgets += 1;
}

// A reply without a list (a shell that answers null) is shown as an empty folder, not a crash.
function asList(answer: unknown): DriveFile[] {
  return Array.isArray(answer) ? (answer as DriveFile[]) : [];
}

/**
 * Lists a folder, or searches when the search text is not blank. Searches are neither shared nor
 * cached; requests for one folder listing share one request unless forced.
 */
export function fetchListing(
  email: string | null,
  folderId: string,
  search: string | null = null,
  forced = false,
): Promise<DriveFile[]> {
  const query = (search ?? '').trim();
  if (query !== '') return api.listDriveFiles(folderId, search).then(asList);
  const key = listingKey(email, folderId);
  if (!forced) {
    const pending = pendingListings.get(key);
    if (pending) return pending;
  }
  const begun = resets;
  const unnamed = accountKey(email) === UNNAMED_ACCOUNT ? unnamedForgets : null;
  const request: Promise<DriveFile[]> = api.listDriveFiles(folderId, null).then(asList);
  pendingListings.set(key, request);
  request.then(
    (list) => {
      if (begun === resets && (unnamed === null || unnamed === unnamedForgets)) listingCache.set(key, list);
    },
    () => undefined,
  );
  const settle = () => {
    if (pendingListings.get(key) === request) pendingListings.delete(key);
  };
  request.then(settle, settle);
  return request;
}

/** True when two listings show the same items in the same order (the fields the rows show). */
export function sameListing(a: readonly DriveFile[], b: readonly DriveFile[]): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i += 1) {
    const x = a[i];
    const y = b[i];
    if (
      x.id !== y.id ||
      x.name !== y.name ||
      x.size !== y.size ||
      x.modifiedTime !== y.modifiedTime ||
      x.isFolder !== y.isFolder
    ) {
      return false;
    }
  }
  return true;
}
