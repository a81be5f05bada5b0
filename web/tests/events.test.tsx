import { cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import type { EventEnvelope } from '../src/lib/bridge';
import { onZipProgress, useBackendEvent } from '../src/lib/events';
import type { TransferStats, ZipProgress } from '../src/lib/types';

afterEach(cleanup);

const dispatch = (event: string, payload: unknown) => window.__ZEPHLANE_DISPATCH__!({ event, payload });
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

function Follower({ onStats }: { onStats: (e: EventEnvelope<TransferStats>) => void }) {
  useBackendEvent('transfer:stats', onStats);
  return null;
}

describe('useBackendEvent', () => {
  it('follows the event while mounted, always through the newest handler', async () => {
    const calls: string[] = [];
    const { rerender, unmount } = render(<Follower onStats={(e) => calls.push(`a${e.payload.queuedCount}`)} />);
    dispatch('transfer:stats', { queuedCount: 1 });
    rerender(<Follower onStats={(e) => calls.push(`b${e.payload.queuedCount}`)} />);
    dispatch('transfer:stats', { queuedCount: 2 });
    dispatch('transfer:update', { queuedCount: 9 });

    unmount();
    await settle();
    dispatch('transfer:stats', { queuedCount: 3 });
    expect(calls).toEqual(['a1', 'b2']);
  });

  it('unmounting right after mounting leaves no listener behind', async () => {
    const calls: unknown[] = [];
    render(<Follower onStats={(e) => calls.push(e)} />).unmount();
    await settle();
    dispatch('transfer:stats', { queuedCount: 1 });
    expect(calls).toEqual([]);
  });
});

describe('typed subscriptions', () => {
  it('hand over the envelope of their own event', async () => {
    const seen: ZipProgress[] = [];
    const unlisten = await onZipProgress((e) => seen.push(e.payload));
    const progress = { jobId: 'j', archiveName: 'a.zip', status: 'compressing' } as ZipProgress;
    dispatch('zip:progress', progress);
    unlisten();
    dispatch('zip:progress', progress);
    expect(seen).toEqual([progress]);
  });
});
