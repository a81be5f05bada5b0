// The Drive listings both browser instances share for the page's lifetime: folder listings by
// listing key ("{e-mail}::{folderId}"), the list requests in flight, and the accounts whose four
// spaces were already prefetched. `fetchListing` is the one way the browser lists a folder or
// searches. Every listing belongs to the sign-in session it was asked in. Whoever applies
// `accountTransition` tells the cache what each step decided (`enterListingSession`): the session
// shown, and a reset, which empties every listing. An answer for another session rejects with
// `SessionEnded` and is never kept, and only listings of a session named by its e-mail are kept.
import { SessionEnded, sessionApi } from '../../lib/api';
import type { DriveFile } from '../../lib/types';
import type { AccountAction } from './driveAccount';

export const listingCache = new Map<string, DriveFile[]>();
/** Requests in flight, by session and listing key: one session never shares another's. */
export const pendingListings = new Map<string, Promise<DriveFile[]>>();
export const prefetchedAccounts = new Set<string>();

/** The account part of a listing key while the status names no account (such listings are not kept). */
const UNNAMED_ACCOUNT = 'default';

let shown: { session: string | null; email: string | null } = { session: null, email: null };
// Counts the resets: an answer to a request begun before one is not kept.
let resets = 0;

/** The account part of a listing key: the e-mail, or "default" without one. */
function accountKey(email: string | null | undefined): string {
  return email ? email : UNNAMED_ACCOUNT;
}

export function listingKey(email: string | null | undefined, folderId: string): string {
  return `${accountKey(email)}::${folderId}`;
}

function dropListings(): void {
  listingCache.clear();
  pendingListings.clear();
  prefetchedAccounts.clear();
  resets += 1;
}

/** Forgets everything, the session shown included (tests). */
export function resetListingState(): void {
  dropListings();
  shown = { session: null, email: null };
}

/**
 * The views now show `session`, named `email` (null until named), after a step of
 * `accountTransition` that took `action`; a reset empties every listing.
 */
export function enterListingSession(session: string | null, email: string | null, action: AccountAction): void {
  if (action === 'reset') dropListings();
  if (session !== shown.session) pendingListings.clear();
  shown = { session, email };
}

/** Keeps a listing of `session`, while it is the one shown and named `email`. */
export function keepListing(session: string | null, email: string | null, folderId: string, list: DriveFile[]): void {
  if (email === null || shown.session !== session || shown.email !== email) return;
  listingCache.set(listingKey(email, folderId), list);
}

// A reply without a list (a shell that answers null) is shown as an empty folder, not a crash.
function asList(answer: unknown): DriveFile[] {
  return Array.isArray(answer) ? (answer as DriveFile[]) : [];
}

/**
 * Lists a folder, or searches when the search text is not blank, for `session` (named `email`, or
 * not yet). Searches are neither shared nor cached; requests for one folder listing share one
 * request unless forced. Rejects with `SessionEnded` when the views show another session by the
 * time the answer comes.
 */
export function fetchListing(
  session: string | null,
  email: string | null,
  folderId: string,
  search: string | null = null,
  forced = false,
): Promise<DriveFile[]> {
  const ours = (list: DriveFile[]) => {
    if (shown.session !== session) throw new SessionEnded();
    return list;
  };
  const calls = sessionApi(session);
  const query = (search ?? '').trim();
  if (query !== '') return calls.listDriveFiles(folderId, search).then(asList).then(ours);
  const shareKey = `${session ?? ''}|${listingKey(email, folderId)}`;
  if (!forced) {
    const pending = pendingListings.get(shareKey);
    if (pending) return pending;
  }
  const begun = resets;
  const request = calls.listDriveFiles(folderId, null).then(asList).then(ours);
  pendingListings.set(shareKey, request);
  request.then(
    (list) => {
      if (begun === resets) keepListing(session, email, folderId, list);
    },
    () => undefined,
  );
  const settle = () => {
    if (pendingListings.get(shareKey) === request) pendingListings.delete(shareKey);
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
