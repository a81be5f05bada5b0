// The zip-and-upload jobs the page knows of, kept from "zip:progress", with the timers that retire
// finished cards. Held by `App`, which hands the result to `ZipJobStack` on the transfers tab and
// adds `compressingCount` to the sidebar's active count; events are stored whatever tab is open.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useBackendEvent } from '../../lib/events';
import type { ZipProgress } from '../../lib/types';
import { removalDelay } from './zipCard';

export interface ZipJobs {
  /** In the order the jobs first appeared. */
  jobs: ZipProgress[];
  /** Jobs whose last status is "compressing". */
  compressingCount: number;
  /** Closes a finished job's card. */
  dismiss: (jobId: string) => void;
}

/** `onCompleted` runs the full reload when a job's archive reached the upload queue. */
export function useZipJobs(onCompleted: () => void): ZipJobs {
  const [jobs, setJobs] = useState<ZipProgress[]>([]);
  const timers = useRef(new Map<string, ReturnType<typeof setTimeout>>());
  const latestOnCompleted = useRef(onCompleted);
  latestOnCompleted.current = onCompleted;

  const clearTimer = useCallback((jobId: string) => {
    const timer = timers.current.get(jobId);
    if (timer !== undefined) {
      clearTimeout(timer);
      timers.current.delete(jobId);
    }
  }, []);

  const remove = useCallback((jobId: string) => {
    setJobs((current) => current.filter((job) => job.jobId !== jobId));
  }, []);

  useBackendEvent('zip:progress', ({ payload }) => {
    setJobs((current) => {
      const index = current.findIndex((job) => job.jobId === payload.jobId);
      if (index < 0) return [...current, payload];
      const next = current.slice();
      next[index] = payload;
      return next;
    });
    const delay = removalDelay(payload.status);
    if (delay === null) return;
    if (payload.status === 'completed') latestOnCompleted.current();
    // A repeated final event restarts the card's time rather than adding a second timer.
    clearTimer(payload.jobId);
    timers.current.set(
      payload.jobId,
      setTimeout(() => {
        timers.current.delete(payload.jobId);
        remove(payload.jobId);
      }, delay),
    );
  });

  useEffect(() => {
    const pending = timers.current;
    return () => {
      for (const timer of pending.values()) clearTimeout(timer);
      pending.clear();
    };
  }, []);

  const dismiss = useCallback(
    (jobId: string) => {
      clearTimer(jobId);
      remove(jobId);
    },
    [clearTimer, remove],
  );

  return useMemo(
    () => ({
      jobs,
      compressingCount: jobs.filter((job) => job.status === 'compressing').length,
      dismiss,
    }),
    [jobs, dismiss],
  );
}
