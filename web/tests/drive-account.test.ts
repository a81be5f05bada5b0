// Whose Drive the Drive views show: the one rule from (the views' account so far, a new sign-in
// status) to what they do, run over the journeys a person makes through accounts.
import { describe, expect, it } from 'vitest';
import {
  accountTransition,
  startingAccount,
  trailToStore,
  type AccountAction,
  type SessionStatus,
} from '../src/views/drive/driveAccount';
import type { DriveCrumb } from '../src/views/drive/driveHost';

const AN = 'an@example.com';
const BINH = 'binh@example.com';
const HOME: DriveCrumb = { id: 'root', name: 'My Drive' };

/** "S1 an", "S1 -" (not named yet), "out" (signed out), or "move X" (opens folder X). */
type Step = string;

function status(step: Step): SessionStatus {
  if (step === 'out') return { authenticated: false, session: 'signed-out', userEmail: null };
  const [session, who] = step.split(' ');
  return { authenticated: true, session, userEmail: who === 'an' ? AN : who === 'binh' ? BINH : null };
}

interface Row {
  /** The trail stored at the last exit, by folder ids, and its owner. */
  stored?: [string[], string | null];
  steps: Step[];
  /** The action of every status step, in order. */
  actions: AccountAction[];
  /** The trail shown at the end, by folder ids. */
  trail: string[];
  /** Whether the last status dropped everything shown. */
  fresh: boolean;
  /** What the next start finds: folder ids and owner. */
  kept: [string[], string | null];
}

const crumbs = (ids: string[]): DriveCrumb[] => ids.map((id) => (id === 'root' ? { ...HOME } : { id, name: `Thư mục ${id}` }));

describe('accountTransition', () => {
  it.each<[string, Row]>([
    [
      'a start named as the stored trail\'s owner gets it back',
      { stored: [['root', 'f-an'], AN], steps: ['S1 an'], actions: ['restore'], trail: ['root', 'f-an'], fresh: true, kept: [['root', 'f-an'], AN] },
    ],
    [
      'a start named late as its owner gets it back then',
      {
        stored: [['root', 'f-an'], AN],
        steps: ['S1 -', 'S1 an'],
        actions: ['clear', 'restore'],
        trail: ['root', 'f-an'],
        fresh: true,
        kept: [['root', 'f-an'], AN],
      },
    ],
    [
      'a start with a stored trail of another owner',
      { stored: [['root', 'f-an'], AN], steps: ['S1 binh'], actions: ['reset'], trail: ['root'], fresh: true, kept: [['root'], BINH] },
    ],
    [
      'an added account not named yet',
      {
        steps: ['S1 an', 'move f-an', 'S2 -'],
        actions: ['clear', 'putAway'],
        trail: ['root'],
        fresh: true,
        kept: [['root', 'f-an'], AN],
      },
    ],
    [
      'an added account, named',
      {
        steps: ['S1 an', 'move f-an', 'S2 -', 'S2 binh'],
        actions: ['clear', 'putAway', 'reset'],
        trail: ['root'],
        fresh: false,
        kept: [['root'], BINH],
      },
    ],
    [
      'a move while not named, then another account named: the move is that session\'s',
      {
        steps: ['S1 an', 'move f-an', 'S2 -', 'move f-binh', 'S2 binh'],
        actions: ['clear', 'putAway', 'reset'],
        trail: ['root', 'f-binh'],
        fresh: false,
        kept: [['root', 'f-binh'], BINH],
      },
    ],
    [
      'a move while not named, then the same session named as the trail\'s owner: the move stays',
      {
        steps: ['S1 an', 'move f-an', 'S2 -', 'move f-x', 'S2 an'],
        actions: ['clear', 'putAway', 'keep'],
        trail: ['root', 'f-x'],
        fresh: false,
        kept: [['root', 'f-x'], AN],
      },
    ],
    [
      'a move while not named, then a switch back named at once: the owner\'s own trail, not the move',
      {
        steps: ['S1 an', 'move f-an', 'S2 -', 'move f-binh', 'S3 an'],
        actions: ['clear', 'putAway', 'restore'],
        trail: ['root', 'f-an'],
        fresh: true,
        kept: [['root', 'f-an'], AN],
      },
    ],
    [
      'a move while nobody was ever named, then a new session: dropped',
      { steps: ['S1 -', 'move f-x', 'S2 an'], actions: ['clear', 'clear'], trail: ['root'], fresh: true, kept: [['root'], AN] },
    ],
    [
      'a status that names nobody for a moment',
      {
        steps: ['S1 an', 'move f-an', 'S1 -', 'S1 an'],
        actions: ['clear', 'keep', 'keep'],
        trail: ['root', 'f-an'],
        fresh: false,
        kept: [['root', 'f-an'], AN],
      },
    ],
    [
      'the removal of an account that is not active',
      { steps: ['S1 an', 'move f-an', 'S1 an'], actions: ['clear', 'keep'], trail: ['root', 'f-an'], fresh: false, kept: [['root', 'f-an'], AN] },
    ],
    [
      'a sign-out, then the same account signed in again',
      {
        steps: ['S1 an', 'move f-an', 'out', 'S2 an'],
        actions: ['clear', 'putAway', 'restore'],
        trail: ['root', 'f-an'],
        fresh: true,
        kept: [['root', 'f-an'], AN],
      },
    ],
    [
      'a sign-out that leaves another account active, named at once',
      { steps: ['S1 an', 'move f-an', 'S2 binh'], actions: ['clear', 'reset'], trail: ['root'], fresh: true, kept: [['root'], BINH] },
    ],
    [
      'a sign-out at home, then another account named at once',
      { steps: ['S1 an', 'out', 'S2 binh'], actions: ['clear', 'clear', 'reset'], trail: ['root'], fresh: true, kept: [['root'], BINH] },
    ],
    [
      'a sign-out at home, then another account named late: a reset too',
      {
        steps: ['S1 an', 'out', 'S2 -', 'move f-binh', 'S2 binh'],
        actions: ['clear', 'clear', 'clear', 'reset'],
        trail: ['root', 'f-binh'],
        fresh: false,
        kept: [['root', 'f-binh'], BINH],
      },
    ],
    [
      'a sign-out at home, then the same account named late',
      {
        steps: ['S1 an', 'out', 'S2 -', 'move f-x', 'S2 an'],
        actions: ['clear', 'clear', 'clear', 'keep'],
        trail: ['root', 'f-x'],
        fresh: false,
        kept: [['root', 'f-x'], AN],
      },
    ],
    [
      'a switch to the account already shown',
      { steps: ['S1 an', 'move f-an', 'S2 an'], actions: ['clear', 'restore'], trail: ['root', 'f-an'], fresh: true, kept: [['root', 'f-an'], AN] },
    ],
    [
      'one session named as someone else',
      { steps: ['S1 an', 'move f-an', 'S1 binh'], actions: ['clear', 'reset'], trail: ['root'], fresh: true, kept: [['root'], BINH] },
    ],
    [
      'signed out at the start, and still',
      { stored: [['root', 'f-an'], AN], steps: ['out'], actions: ['keep'], trail: ['root'], fresh: false, kept: [['root', 'f-an'], AN] },
    ],
  ])('%s', (_case, row) => {
    const stored = row.stored ?? [['root'], null];
    let { account, trail } = startingAccount({ trail: crumbs(stored[0]), owner: stored[1] }, 'drive');
    const actions: AccountAction[] = [];
    let fresh = false;
    for (const step of row.steps) {
      if (step.startsWith('move ')) {
        trail = [...trail, ...crumbs([step.slice(5)])];
        continue;
      }
      const next = accountTransition(account, trail, status(step), 'drive');
      actions.push(next.action);
      ({ account, trail, fresh } = next);
    }
    expect(actions).toEqual(row.actions);
    expect(trail.map((crumb) => crumb.id)).toEqual(row.trail);
    expect(fresh).toBe(row.fresh);
    const kept = trailToStore(account, trail, 'drive');
    expect([kept.trail.map((crumb) => crumb.id), kept.owner]).toEqual(row.kept);
  });

  it('goes home to its own space in the management tab', () => {
    const shared: DriveCrumb[] = [{ id: 'trash', name: 'Thùng rác' }];
    const start = startingAccount({ trail: shared, owner: AN }, 'shared');
    expect(start.trail).toEqual([{ id: 'root', name: 'Drive của tôi' }]);
    const named = accountTransition(start.account, start.trail, status('S1 an'), 'shared');
    expect(named.trail).toEqual(shared);
    const another = accountTransition(named.account, named.trail, status('S2 binh'), 'shared');
    expect(another.trail).toEqual([{ id: 'root', name: 'Drive của tôi' }]);
  });
});
