// The Drive browsers' trails in local storage. Each trail key keeps the list of crumbs; a companion
// key names the account whose Drive the trail leads through, so that a start signed in as someone
// else does not reopen another account's folder.
import { readJsonStorage, readStorage, STORAGE_KEYS, writeJsonStorage, writeStorage } from '../../lib/storage';
import type { DriveCrumb, DriveMode } from './driveHost';
import { homeCrumb, parseStoredTrail } from './driveTrail';

export interface OwnedTrail {
  trail: DriveCrumb[];
  /** The e-mail of the account the trail belongs to; null while none is known. */
  owner: string | null;
}

function trailKeys(mode: DriveMode) {
  return mode === 'shared'
    ? { trail: STORAGE_KEYS.sharedCrumbs, owner: STORAGE_KEYS.sharedCrumbsOwner }
    : { trail: STORAGE_KEYS.driveCrumbs, owner: STORAGE_KEYS.driveCrumbsOwner };
}

/**
 * The stored trail and its owner. A trail stored without an owner (older versions kept none) may
 * lead through any account's Drive and loads as the home crumb alone.
 */
export function readOwnedTrail(mode: DriveMode): OwnedTrail {
  const keys = trailKeys(mode);
  const owner = readStorage(keys.owner, null);
  if (owner === null || owner === '') return { trail: [homeCrumb(mode)], owner: null };
  return { trail: parseStoredTrail(readJsonStorage<unknown>(keys.trail, null), mode), owner };
}

/** Stores the trail and its owner; an unknown owner removes the owner key. */
export function writeOwnedTrail(mode: DriveMode, trail: readonly DriveCrumb[], owner: string | null): void {
  const keys = trailKeys(mode);
  writeJsonStorage(keys.trail, trail);
  writeStorage(keys.owner, owner);
}
