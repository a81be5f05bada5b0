// The shared listing cache across account resets: the back end lists for whichever account is
// active when a request runs, so an answer to a request begun before the last reset is never
// stored, also when it arrives after a newer request for the same listing. The same holds for the
// listings made while the sign-in status named no account, once one is named.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { DriveFile } from '../src/lib/types';
import {
  fetchListing,
  forgetUnnamedListings,
  listingCache,
  listingKey,
  pendingListings,
  prefetchedAccounts,
  resetListingState,
} from '../src/views/drive/listingCache';
import { driveFile } from './driveFile';
import { installNativeShell, type NativeShell } from './nativeShell';

const EMAIL = 'an@example.com';
const KEY = listingKey(EMAIL, 'trash');

let shell: NativeShell;
/** The list requests the back end holds, in the order they were sent. */
let held: ((files: DriveFile[]) => void)[];

beforeEach(() => {
  resetListingState();
  held = [];
  shell = installNativeShell(({ cmd }) =>
    cmd === 'list_drive_files' ? new Promise((resolve) => held.push((files) => resolve({ ok: files }))) : { ok: null },
  );
});

afterEach(() => shell.uninstall());

const flush = () => new Promise<void>((resolve) => setTimeout(resolve, 0));
const names = (files: DriveFile[] | undefined) => files?.map((file) => file.name);

describe('listings across account resets', () => {
  // Steps: "list" asks for the trash listing; "reset" is an account reset; "answer n" lets the
  // back end answer the n-th request sent with one item named "from n".
  it.each([
    ['begun before a reset, answered after it: dropped', ['list', 'reset', 'answer 1'], 1, undefined],
    ['begun after a reset: stored', ['reset', 'list', 'answer 1'], 1, ['from 1']],
    [
      'begun before a reset, answered before the newer request: dropped',
      ['list', 'reset', 'list', 'answer 1'],
      2,
      undefined,
    ],
    [
      'A → B → A, the old answer arriving last: the newer one stays',
      ['list', 'reset', 'reset', 'list', 'answer 2', 'answer 1'],
      2,
      ['from 2'],
    ],
    ['a request pending across a reset is not joined after it', ['list', 'reset', 'list', 'answer 2'], 2, ['from 2']],
    ['before any reset, a pending request is joined', ['list', 'list', 'answer 1'], 1, ['from 1']],
  ])('%s', async (_case, steps, sent, cached) => {
    const answers: Promise<DriveFile[]>[] = [];
    for (const step of steps) {
      if (step === 'list') answers.push(fetchListing(EMAIL, 'trash'));
      else if (step === 'reset') resetListingState();
      else {
        const n = Number(step.split(' ')[1]);
        held[n - 1]([driveFile({ id: `t${n}`, name: `from ${n}` })]);
      }
      await flush();
    }
    expect(held.length).toBe(sent);
    expect(names(listingCache.get(KEY))).toEqual(cached);
    // The newest caller gets its own request's answer.
    if (cached !== undefined) expect(names(await answers.at(-1))).toEqual(cached);
  });
});

describe('listings made while no account was named', () => {
  const UNNAMED_KEY = listingKey(null, 'trash');

  // Steps: "unnamed" and "named" ask for the trash listing without an e-mail and with one;
  // "forget" is an account being named; "answer n" as above. Expected: what the cache then holds
  // under the unnamed key and under the named one.
  it.each<[string, string[], number, string[] | undefined, string[] | undefined]>([
    ['answered before an account is named: dropped then', ['unnamed', 'answer 1', 'forget'], 1, undefined, undefined],
    ['begun before an account is named, answered after: not stored', ['unnamed', 'forget', 'answer 1'], 1, undefined, undefined],
    [
      'pending when an account is named: not joined by the next unnamed listing',
      ['unnamed', 'forget', 'unnamed', 'answer 2', 'answer 1'],
      2,
      ['from 2'],
      undefined,
    ],
    ["a named account's listings stay", ['named', 'unnamed', 'answer 1', 'answer 2', 'forget'], 2, undefined, ['from 1']],
  ])('%s', async (_case, steps, sent, unnamed, named) => {
    prefetchedAccounts.add('default');
    for (const step of steps) {
      if (step === 'unnamed') void fetchListing(null, 'trash');
      else if (step === 'named') void fetchListing(EMAIL, 'trash');
      else if (step === 'forget') forgetUnnamedListings();
      else {
        const n = Number(step.split(' ')[1]);
        held[n - 1]([driveFile({ id: `t${n}`, name: `from ${n}` })]);
      }
      await flush();
    }
    expect(held.length).toBe(sent);
    expect(names(listingCache.get(UNNAMED_KEY))).toEqual(unnamed);
    expect(names(listingCache.get(KEY))).toEqual(named);
    expect(pendingListings.size).toBe(0);
    // The unnamed spaces are prefetched again under the next unnamed status.
    expect(prefetchedAccounts.has('default')).toBe(false);
  });
});
