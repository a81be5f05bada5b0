// One progress card per zip-and-upload job, above the transfers tab's content. `App` renders it
// only on the transfers tab, with the jobs of `useZipJobs`; a running job's card can cancel it and
// a finished one can be closed before its timer retires it.
import { CircleCheck, CircleExclamationPoint, FileArchive, X } from 'lucide-react';
import { memo } from 'react';
import { api } from '../../lib/api';
import type { ZipProgress } from '../../lib/types';
import type { ZipJobs } from './useZipJobs';
import { ZIP_BADGES, zipMetaText, zipPercentText } from './zipCard';
import './zip.css';

export interface ZipJobStackProps {
  zipJobs: ZipJobs;
}

function cancelJob(jobId: string): void {
  // The job's next event tells the outcome; a refused cancel leaves the card as it is.
  api.cancelZipJob(jobId).catch(() => undefined);
}

function StatusIcon({ status }: { status: ZipProgress['status'] }) {
  if (status === 'completed') return <CircleCheck className="zip-progress-icon is-success" size={15} aria-hidden="true" />;
  if (status === 'failed') return <CircleExclamationPoint className="zip-progress-icon is-danger" size={15} aria-hidden="true" />;
  return <FileArchive className="zip-progress-icon is-accent" size={15} aria-hidden="true" />;
}

const ZipJobCard = memo(function ZipJobCard({ job, onDismiss }: { job: ZipProgress; onDismiss: (jobId: string) => void }) {
  const compressing = job.status === 'compressing';
  const showTrack = job.status !== 'failed' && job.status !== 'cancelled';
  return (
    <div className={`zip-progress-card is-${job.status}`}>
      <div className="zip-progress-top">
        <div className="zip-progress-title">
          <StatusIcon status={job.status} />
          <span className="zip-progress-name truncate" title={job.archiveName}>
            {job.archiveName}
          </span>
          <span className="zip-progress-badge">{ZIP_BADGES[job.status]}</span>
        </div>
      </div>
      <div className="zip-progress-meta">
        {compressing ? (
          <>
            <span className="zip-progress-figures">{zipMetaText(job)}</span>
            <button type="button" className="btn btn-danger btn-sm" onClick={() => cancelJob(job.jobId)}>
              <X size={13} aria-hidden="true" />
              Hủy nén
            </button>
          </>
        ) : (
          <button
            type="button"
            className="btn btn-sm btn-icon zip-progress-close"
            aria-label="Đóng thông báo nén ZIP"
            onClick={() => onDismiss(job.jobId)}
          >
            <X size={13} aria-hidden="true" />
          </button>
        )}
      </div>
      {compressing && job.currentFile ? (
        <div className="zip-progress-file truncate" title={job.currentFile}>
          Đang xử lý: {job.currentFile}
        </div>
      ) : null}
      {job.status === 'failed' && job.error ? <div className="zip-progress-err">{job.error}</div> : null}
      {showTrack ? (
        <div className="zip-progress-track">
          <div
            className={`zip-progress-fill${job.status === 'completed' ? ' is-done' : ''}`}
            style={{ width: `${zipPercentText(job)}%` }}
          />
        </div>
      ) : null}
    </div>
  );
});

export function ZipJobStack({ zipJobs }: ZipJobStackProps) {
  if (zipJobs.jobs.length === 0) return null;
  return (
    <div className="zip-progress-stack" aria-live="polite">
      {zipJobs.jobs.map((job) => (
        <ZipJobCard key={job.jobId} job={job} onDismiss={zipJobs.dismiss} />
      ))}
    </div>
  );
}
