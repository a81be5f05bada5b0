// Whose Drive the Drive views show. Everything they show (rows, selection, search and filter
// texts, previews, dialogs, the trail, the drop target) belongs to the sign-in session it was made
// in; the sign-in status names that session, which changes whenever the tokens in use change hands
// (a sign-in, a switch, the removal of the active account, a sign-out, a start) and may name its
// account only later. `accountTransition` is the one rule that turns (the views' account so far,
// a new status) into what the views do; `useDriveAccount` applies it, and tells the listing cache.
import type { DriveCrumb, DriveMode } from './driveHost';
import { homeCrumb, isHomeTrail } from './driveTrail';
import type { OwnedTrail } from './trailStore';

/** A trail kept for its owner while the session after it is not named yet. */
export interface PutAwayTrail {
  trail: DriveCrumb[];
  owner: string;
}

export interface ViewsAccount {
  /**
   * The session the views show; null while signed out, before the first status, and while signed
   * in under a status that names none (calls then go without one, never with an empty one).
   */
  session: string | null;
  /** The e-mail that session is named as; null until the status names it. */
  email: string | null;
  /** The account the views last showed by name (at a start, the stored trail's owner). */
  lastOwner: string | null;
  putAway: PutAwayTrail | null;
}

/** What the views take from the sign-in status. */
export interface SessionStatus {
  authenticated: boolean;
  session: string | null;
  userEmail: string | null;
}

/**
 * keep: nothing changes on screen. clear: a new session, shown from scratch at home. putAway: the
 * same, with the trail kept for its owner. restore: the owner's trail comes back. reset: another
 * account is named than the one shown before: its trail is dropped for good, and so is every
 * listing kept.
 */
export type AccountAction = 'keep' | 'clear' | 'putAway' | 'restore' | 'reset';

export interface AccountStep {
  action: AccountAction;
  account: ViewsAccount;
  trail: DriveCrumb[];
  /** Everything the views showed is dropped at once (a new session, or one that changed hands). */
  fresh: boolean;
}

/** The views at a start, from the stored trail: at home, its trail put away until a status names its owner. */
export function startingAccount(stored: OwnedTrail, mode: DriveMode): { account: ViewsAccount; trail: DriveCrumb[] } {
  const putAway =
    stored.owner !== null && !isHomeTrail(stored.trail, mode) ? { trail: stored.trail, owner: stored.owner } : null;
  return { account: { session: null, email: null, lastOwner: stored.owner, putAway }, trail: [homeCrumb(mode)] };
}

export function accountTransition(
  previous: ViewsAccount,
  trail: DriveCrumb[],
  status: SessionStatus,
  mode: DriveMode,
): AccountStep {
  const home = [homeCrumb(mode)];
  const atHome = isHomeTrail(trail, mode);
  const session = status.authenticated ? status.session : null;
  const named = status.authenticated && status.userEmail ? status.userEmail : null;
  const keep: AccountStep = { action: 'keep', account: previous, trail, fresh: false };

  if (session === previous.session) {
    // The same session: a status that names nobody for a while, or the same account, changes nothing.
    if (session === null || named === null || named === previous.email) return keep;
    const account: ViewsAccount = { session, email: named, lastOwner: named, putAway: null };
    if (previous.email !== null) {
      // Named as someone else within one session: nothing shown can be told apart.
      return { action: 'reset', account, trail: home, fresh: true };
    }
    // Named at last. A trail made meanwhile is this account's; one put away comes back only to its
    // owner. Another account than the one shown last drops that one's listings, as if named at once.
    const putAway = previous.putAway;
    const another =
      putAway !== null ? putAway.owner !== named : previous.lastOwner !== null && previous.lastOwner !== named;
    if (another) return { action: 'reset', account, trail, fresh: false };
    if (putAway === null || !atHome) return { ...keep, account };
    return { action: 'restore', account, trail: putAway.trail, fresh: true };
  }

  // A new session. The trail of an account named before is put away for it; one made while
  // nobody was named is dropped (whoever it was, the next named account need not be them).
  let putAway = previous.putAway;
  let action: AccountAction = 'clear';
  if (previous.email !== null) {
    putAway = atHome ? null : { trail, owner: previous.email };
    if (putAway !== null) action = 'putAway';
  }
  if (named === null) {
    return { action, account: { session, email: null, lastOwner: previous.lastOwner, putAway }, trail: home, fresh: true };
  }
  const account: ViewsAccount = { session, email: named, lastOwner: named, putAway: null };
  if (putAway !== null && putAway.owner === named) {
    return { action: 'restore', account, trail: putAway.trail, fresh: true };
  }
  const another = putAway !== null || (previous.lastOwner !== null && previous.lastOwner !== named);
  return { action: another ? 'reset' : 'clear', account, trail: home, fresh: true };
}

/**
 * The trail kept for the next start: one put away, else the trail of the named account; a trail
 * made while nobody is named is nobody's and is stored as home without an owner.
 */
export function trailToStore(account: ViewsAccount, trail: DriveCrumb[], mode: DriveMode): OwnedTrail {
  if (account.putAway !== null) return { trail: account.putAway.trail, owner: account.putAway.owner };
  if (account.email !== null) return { trail, owner: account.email };
  return { trail: [homeCrumb(mode)], owner: null };
}
