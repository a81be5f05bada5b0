// The Drive views' account and trail, kept by `accountTransition` (driveAccount.ts) from each
// sign-in status the shell hands down. The transition runs while rendering, so a new session never
// renders with the last one's trail; `viewKey` changes whenever what the view showed is dropped, and
// the browser keys everything of a session on it. Each step is told to the session's calls (those
// of a session left get no more answers) and to the listing cache before any listing of the new
// view. The trail is stored for the next start with its owner.
import { useCallback, useEffect, useLayoutEffect, useState } from 'react';
import { enterSession } from '../../lib/api';
import type { DriveCrumb, DriveMode } from './driveHost';
import {
  accountTransition,
  startingAccount,
  trailToStore,
  type AccountAction,
  type SessionStatus,
  type ViewsAccount,
} from './driveAccount';
import { enterListingSession } from './listingCache';
import { readOwnedTrail, writeOwnedTrail } from './trailStore';

export type TrailUpdate = DriveCrumb[] | ((trail: DriveCrumb[]) => DriveCrumb[]);

export interface DriveAccountView {
  viewKey: number;
  /** The session the views show; null while signed out. */
  session: string | null;
  /** Its account's e-mail, null until the status names it. */
  email: string | null;
  trail: DriveCrumb[];
  /** Changes the trail while `viewKey` is the view shown; a view dropped since changes nothing. */
  setTrail: (viewKey: number, update: TrailUpdate) => void;
}

interface Model {
  account: ViewsAccount;
  /** The last step's action. */
  action: AccountAction;
  trail: DriveCrumb[];
  viewKey: number;
  seen: SessionStatus | null;
}

function sameStatus(a: SessionStatus | null, b: SessionStatus): boolean {
  return a !== null && a.authenticated === b.authenticated && a.session === b.session && a.userEmail === b.userEmail;
}

export function useDriveAccount(mode: DriveMode, status: SessionStatus): DriveAccountView {
  const [model, setModel] = useState<Model>(() => ({
    ...startingAccount(readOwnedTrail(mode), mode),
    action: 'keep',
    viewKey: 0,
    seen: null,
  }));

  let shown = model;
  if (!sameStatus(model.seen, status)) {
    const step = accountTransition(model.account, model.trail, status, mode);
    shown = {
      account: step.account,
      action: step.action,
      trail: step.trail,
      viewKey: model.viewKey + (step.fresh ? 1 : 0),
      seen: { authenticated: status.authenticated, session: status.session, userEmail: status.userEmail },
    };
    // A value, not an updater: rendering twice in a row must not step twice.
    setModel(shown);
  }

  const setTrail = useCallback((viewKey: number, update: TrailUpdate) => {
    setModel((current) =>
      current.viewKey !== viewKey
        ? current
        : { ...current, trail: typeof update === 'function' ? update(current.trail) : update },
    );
  }, []);

  const { account, action, trail } = shown;
  // A layout effect: it runs before the passive effects that load the panes' listings.
  useLayoutEffect(() => {
    enterSession(account.session);
    enterListingSession(account.session, account.email, action);
  }, [account, action]);
  useEffect(() => {
    const stored = trailToStore(account, trail, mode);
    writeOwnedTrail(mode, stored.trail, stored.owner);
  }, [mode, account, trail]);

  return { viewKey: shown.viewKey, session: account.session, email: account.email, trail, setTrail };
}
