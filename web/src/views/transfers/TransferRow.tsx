// One task of the transfer list: direction, name and path, the status chip, sizes, speed and tags,
// the controls its status allows, the progress track and a chunked download's segment map. Rows are
// memoised on the task object: the shell replaces only the changed task, so an update of one task
// re-renders one row.
import {
  ArrowDownToLine,
  ArrowUpFromLine,
  CircleCheck,
  Folder,
  LoaderCircle,
  Pause,
  Play,
  RotateCcw,
  Share2,
  Trash2,
  X,
  type LucideIcon,
} from 'lucide-react';
import { memo } from 'react';
import { splitFileName } from '../../lib/format';
import type { TransferTask } from '../../lib/types';
import { rowControls, type RowControlKind } from './controls';
import {
  STATUS_LABELS,
  directionBadgeClassName,
  isDone,
  metaTags,
  percentWidth,
  progressFillClassName,
  rowClassName,
  segmentMap,
  sizeLabel,
  speedPillText,
  taskPercent,
} from './taskRow';

const CONTROL_ICONS: Record<RowControlKind, LucideIcon> = {
  pause: Pause,
  resume: Play,
  retry: RotateCcw,
  share: Share2,
  reveal: Folder,
  cancel: X,
  remove: Trash2,
};

export type RowControlHandler = (kind: RowControlKind, task: TransferTask) => void;

export interface TransferRowProps {
  task: TransferTask;
  /** This task's share link is being made. */
  sharing: boolean;
  onControl: RowControlHandler;
}

function SegmentMapView({ task }: { task: TransferTask }) {
  const map = segmentMap(task);
  if (!map) return null;
  return (
    <div className="segment-map" title={map.title}>
      {map.cells.map((cell) => (
        <div key={cell.key} className="segment-cell">
          <div className="segment-cell-fill" style={{ width: cell.width }} />
        </div>
      ))}
    </div>
  );
}

export const TransferRow = memo(function TransferRow({ task, sharing, onControl }: TransferRowProps) {
  const done = isDone(task);
  const { stem, ext } = splitFileName(task.fileName);
  const speed = speedPillText(task);
  const DirIcon = task.direction === 'upload' ? ArrowUpFromLine : ArrowDownToLine;
  return (
    <article className={rowClassName(task)}>
      <div className="transfer-row-main">
        <div className="transfer-title-wrap">
          <span className={directionBadgeClassName(task)}>
            <DirIcon size={16} aria-hidden="true" />
          </span>
          <div className="transfer-names">
            <span className="filename" title={task.fileName}>
              <span className="filename-stem">{stem}</span>
              {ext}
            </span>
            <span className="transfer-subpath" title={task.localPath}>
              {task.localPath}
            </span>
          </div>
        </div>
        <div className="transfer-row-right">
          <div className="transfer-row-stats">
            <span className={`status-chip ${task.status}`}>
              {task.status === 'completed' ? <CircleCheck size={11} aria-hidden="true" /> : null}
              {STATUS_LABELS[task.status]}
            </span>
            <span className="transfer-size-label">{sizeLabel(task)}</span>
            {speed !== null ? <span className="transfer-speed-pill">{speed}</span> : null}
            {metaTags(task).map((tag, index) => (
              <span key={index} className="meta-tag">
                {tag}
              </span>
            ))}
          </div>
          <div className="transfer-controls">
            {rowControls(task, sharing ? task.id : null).map((control) => {
              const Icon = control.busy ? LoaderCircle : CONTROL_ICONS[control.kind];
              return (
                <button
                  key={control.kind}
                  type="button"
                  className={`btn btn-sm btn-icon${control.extraClass ? ` ${control.extraClass}` : ''}`}
                  title={control.title}
                  aria-label={control.label}
                  disabled={control.busy}
                  onClick={() => onControl(control.kind, task)}
                >
                  <Icon size={14} className={control.busy ? 'spin' : undefined} aria-hidden="true" />
                </button>
              );
            })}
          </div>
        </div>
      </div>
      {!done ? (
        <>
          <div className="progress-track">
            <div className={progressFillClassName(task)} style={{ width: percentWidth(taskPercent(task)) }} />
          </div>
          <SegmentMapView task={task} />
        </>
      ) : null}
      {task.errorMessage ? <div className="error-banner transfer-row-error">{task.errorMessage}</div> : null}
    </article>
  );
});
