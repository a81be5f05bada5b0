// The zip-and-upload jobs the page knows of, kept from "zip:progress", with the timers that retire
// finished cards. Held by `App`.
import type { ZipProgress } from '../../lib/types';

export interface ZipJobs {
  /** In the order the jobs first appeared. */
  jobs: ZipProgress[];
  /** Jobs whose last status is "compressing". */
  compressingCount: number;
  /** Closes a finished job's card. */
  dismiss: (jobId: string) => void;
}

/** `onCompleted` runs the full reload when a job's archive reached the upload queue. */
export declare function useZipJobs(onCompleted: () => void): ZipJobs;
