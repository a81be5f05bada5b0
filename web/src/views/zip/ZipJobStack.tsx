// One progress card per zip-and-upload job, above the transfers tab's content.
import type { ZipJobs } from './useZipJobs';

export interface ZipJobStackProps {
  zipJobs: ZipJobs;
}

export function ZipJobStack(_props: ZipJobStackProps) {
  return null;
}
