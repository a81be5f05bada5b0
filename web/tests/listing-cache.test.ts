// The shared listing cache across account resets: the back end lists for whichever account is
// active when a request runs, so an answer to a request begun before the last reset is never
// stored, also when it arrives after a newer request for the same listing.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { DriveFile } from '../src/lib/types';
import { fetchListing, listingCache, listingKey, resetListingState } from '../src/views/drive/listingCache';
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
