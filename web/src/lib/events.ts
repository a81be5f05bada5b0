// The back-end events the page follows, typed by name, and `useBackendEvent`, the way a component
// follows one while it is mounted. Handlers receive the whole envelope and read its `payload`.
import { useEffect, useRef } from 'react';
import { listen, type EventEnvelope, type Unlisten } from './bridge';
import type { TransferStats, TransferTask, ZipProgress } from './types';

export interface BackendEvents {
  /** One task changed. */
  'transfer:update': TransferTask;
  /** The engine's totals, about once a second. */
  'transfer:stats': TransferStats;
  /** The queue went from busy to idle; the page does not read the payload. */
  'transfer:queue_finished': TransferStats;
  /** One step of a zip-and-upload job. */
  'zip:progress': ZipProgress;
  /** Google told who is signed in after a status had to answer without it: ask again. */
  'auth:status_changed': null;
}

export type BackendEventName = keyof BackendEvents;
export type BackendEventHandler<K extends BackendEventName> = (
  envelope: EventEnvelope<BackendEvents[K]>,
) => void;

export function listenBackend<K extends BackendEventName>(
  name: K,
  handler: BackendEventHandler<K>,
): Promise<Unlisten> {
  return listen<BackendEvents[K]>(name, handler);
}

export const onTransferUpdate = (handler: BackendEventHandler<'transfer:update'>) =>
  listenBackend('transfer:update', handler);
export const onTransferStats = (handler: BackendEventHandler<'transfer:stats'>) =>
  listenBackend('transfer:stats', handler);
export const onQueueFinished = (handler: BackendEventHandler<'transfer:queue_finished'>) =>
  listenBackend('transfer:queue_finished', handler);
export const onZipProgress = (handler: BackendEventHandler<'zip:progress'>) =>
  listenBackend('zip:progress', handler);

/**
 * Follows one event while the component is mounted. The newest handler is always the one called,
 * so passing an inline function does not resubscribe on every render.
 */
export function useBackendEvent<K extends BackendEventName>(name: K, handler: BackendEventHandler<K>): void {
  const latest = useRef(handler);
  latest.current = handler;

  useEffect(() => {
    const subscribed = listenBackend(name, (envelope) => latest.current(envelope));
    return () => {
      // The subscription is asynchronous: remove it once it exists.
      subscribed.then(
        (unlisten) => unlisten(),
        () => undefined,
      );
    };
  }, [name]);
}
