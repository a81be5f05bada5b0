// The shared listing cache across sign-in sessions: the back end lists for whichever account is
// active when a request runs, so a listing belongs to the session it was asked in. An answer that
// comes once the views show another session is dropped and never kept; only listings of a session
// named by its e-mail are kept; a reset of the account transition empties every listing.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { isSessionEnded } from '../src/lib/api';
import type { DriveFile } from '../src/lib/types';
import {
  enterListingSession,
  fetchListing,
  listingCache,
  listingKey,
  pendingListings,
  resetListingState,
} from '../src/views/drive/listingCache';
import { driveFile } from './driveFile';
import { installNativeShell, type NativeShell } from './nativeShell';

const AN = 'an@example.com';
const BINH = 'binh@example.com';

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

// Steps: "enter S E" makes session S (named E, or "-" for nobody) the one shown, "reset S E" the
// same by a step of the account transition that reset the views; "list S E" asks
// for the trash listing in session S as E; "answer n" lets the back end answer the n-th request
// with one item named "from n". Expected: requests sent, what An's and Bình's keys then hold,
// and how the last listing asked settled ("from n" or "ended").
describe('listings across sessions', () => {
  it.each<[string, string[], number, string[] | undefined, string[] | undefined, string]>([
    ['a named session keeps its listing', ['enter s1 an', 'list s1 an', 'answer 1'], 1, ['from 1'], undefined, 'from 1'],
    [
      'answered after another session began: dropped, not kept',
      ['enter s1 an', 'list s1 an', 'enter s2 -', 'answer 1'],
      1,
      undefined,
      undefined,
      'ended',
    ],
    [
      'the same account signed in again: the listing answered in the old session is still not kept',
      ['enter s1 an', 'list s1 an', 'enter s2 an', 'answer 1'],
      1,
      undefined,
      undefined,
      'ended',
    ],
    [
      'a request pending across a session change is not joined after it',
      ['enter s1 an', 'list s1 an', 'enter s2 an', 'list s2 an', 'answer 2', 'answer 1'],
      2,
      ['from 2'],
      undefined,
      'from 2',
    ],
    ['within a session a pending request is joined', ['enter s1 an', 'list s1 an', 'list s1 an', 'answer 1'], 1, ['from 1'], undefined, 'from 1'],
    ['a session not named yet lists, and keeps nothing', ['enter s1 -', 'list s1 -', 'answer 1'], 1, undefined, undefined, 'from 1'],
    [
      'named later: what it listed unnamed is still not kept',
      ['enter s1 -', 'list s1 -', 'enter s1 an', 'answer 1'],
      1,
      undefined,
      undefined,
      'from 1',
    ],
    [
      "a reset empties the last account's listings",
      ['enter s1 an', 'list s1 an', 'answer 1', 'enter s2 -', 'reset s2 binh', 'list s2 binh', 'answer 2'],
      2,
      undefined,
      ['from 2'],
      'from 2',
    ],
    [
      "the same account named again keeps its listings",
      ['enter s1 an', 'list s1 an', 'answer 1', 'enter s2 -', 'enter s2 an'],
      1,
      ['from 1'],
      undefined,
      'from 1',
    ],
  ])('%s', async (_case, steps, sent, an, binh, last) => {
    const email = (word: string) => (word === 'an' ? AN : word === 'binh' ? BINH : null);
    const settled: string[] = [];
    for (const step of steps) {
      const [verb, a, b] = step.split(' ');
      if (verb === 'enter' || verb === 'reset') enterListingSession(a, email(b), verb === 'reset' ? 'reset' : 'clear');
      else if (verb === 'list') {
        const at = settled.push('pending') - 1;
        fetchListing(a, email(b), 'trash').then(
          (files) => (settled[at] = names(files)!.join()),
          (reason: unknown) => (settled[at] = isSessionEnded(reason) ? 'ended' : String(reason)),
        );
      } else held[Number(a) - 1]([driveFile({ id: `t${a}`, name: `from ${a}` })]);
      await flush();
    }
    expect(held.length).toBe(sent);
    expect(names(listingCache.get(listingKey(AN, 'trash')))).toEqual(an);
    expect(names(listingCache.get(listingKey(BINH, 'trash')))).toEqual(binh);
    expect(settled.at(-1)).toBe(last);
  });

  it('names the session in every request, and none when the status names none', async () => {
    const ignore = () => undefined;
    enterListingSession('s1', AN, 'clear');
    fetchListing('s1', AN, 'root').catch(ignore);
    fetchListing('s1', AN, 'root', 'báo cáo').catch(ignore);
    enterListingSession(null, null, 'clear');
    fetchListing(null, null, 'root').catch(ignore);
    expect(shell.commands.map((command) => command.args)).toEqual([
      { folderId: 'root', searchQuery: null, session: 's1' },
      { folderId: 'root', searchQuery: 'báo cáo', session: 's1' },
      { folderId: 'root', searchQuery: null },
    ]);
    for (const answer of held) answer([]);
    await flush();
    expect(pendingListings.size).toBe(0);
  });
});
