// Which buttons the transfers view offers and when: the per-row controls by status, the counts
// over all tasks that drive the bulk actions, and the bulk actions' labels, states and toasts.
// The view maps each control's `kind` to its icon and command; the texts here are shown as they are.
import type { TransferStatus, TransferTask } from '../../lib/types';
import { isDone } from './taskRow';

export type RowControlKind = 'pause' | 'resume' | 'retry' | 'share' | 'reveal' | 'cancel' | 'remove';

export interface RowControl {
  kind: RowControlKind;
  /** Tooltip of the button. */
  title: string;
  /** Accessible name of the button. */
  label: string;
  /** Extra classes after "btn btn-sm btn-icon", or empty. */
  extraClass: string;
  /** Only the share button while its link is being made: spinning and disabled. */
  busy: boolean;
}

interface ControlRule {
  kind: RowControlKind;
  title: string;
  label: string;
  extraClass: string;
  shownFor: (task: Pick<TransferTask, 'status' | 'direction' | 'driveFileId'>) => boolean;
}

const inStatuses =
  (...statuses: TransferStatus[]) =>
  (task: Pick<TransferTask, 'status'>) =>
    statuses.includes(task.status);

// In display order.
const CONTROL_RULES: readonly ControlRule[] = [
  { kind: 'pause', title: 'Tạm dừng', label: 'Tạm dừng', extraClass: '', shownFor: inStatuses('running', 'queued', 'hashing') },
  { kind: 'resume', title: 'Tiếp tục', label: 'Tiếp tục', extraClass: '', shownFor: inStatuses('paused', 'cancelled') },
  { kind: 'retry', title: 'Thử lại', label: 'Thử lại', extraClass: '', shownFor: inStatuses('failed') },
  {
    kind: 'share',
    title: 'Tạo & copy link chia sẻ công khai',
    label: 'Chia sẻ link',
    extraClass: 'btn-share',
    // A skipped upload names the Drive file that already held the same content, so it can be shared too.
    shownFor: (task) => isDone(task) && task.direction === 'upload' && Boolean(task.driveFileId),
  },
  { kind: 'reveal', title: 'Mở vị trí tệp', label: 'Mở vị trí tệp', extraClass: '', shownFor: inStatuses('completed') },
  {
    kind: 'cancel',
    title: 'Hủy',
    label: 'Hủy',
    extraClass: 'btn-danger',
    shownFor: (task) => !['completed', 'cancelled', 'skipped'].includes(task.status),
  },
  {
    kind: 'remove',
    title: 'Xóa khỏi danh sách',
    label: 'Xóa khỏi danh sách',
    extraClass: '',
    shownFor: inStatuses('completed', 'cancelled', 'failed', 'skipped'),
  },
];

/** The controls of one row, in display order; `sharingTaskId` names the task whose link is being made. */
export function rowControls(
  task: Pick<TransferTask, 'id' | 'status' | 'direction' | 'driveFileId'>,
  sharingTaskId: string | null,
): RowControl[] {
  return CONTROL_RULES.filter((rule) => rule.shownFor(task)).map((rule) => ({
    kind: rule.kind,
    title: rule.title,
    label: rule.label,
    extraClass: rule.extraClass,
    busy: rule.kind === 'share' && sharingTaskId === task.id,
  }));
}

export interface TransferCounts {
  all: number;
  active: number;
  completed: number;
  failed: number;
  onlyFailed: number;
  cancellable: number;
  pausable: number;
  paused: number;
  clearable: number;
}

const COUNTED: Record<Exclude<keyof TransferCounts, 'all'>, readonly TransferStatus[]> = {
  active: ['running', 'queued', 'hashing', 'paused'],
  completed: ['completed', 'skipped'],
  failed: ['failed', 'cancelled'],
  onlyFailed: ['failed'],
  cancellable: ['running', 'queued', 'hashing', 'paused', 'failed'],
  pausable: ['running', 'queued', 'hashing'],
  paused: ['paused'],
  clearable: ['completed', 'skipped', 'cancelled'],
};

/** The counts over all tasks, whatever the filters. */
export function transferCounts(tasks: readonly Pick<TransferTask, 'status'>[]): TransferCounts {
  const counts: TransferCounts = {
    all: tasks.length,
    active: 0,
    completed: 0,
    failed: 0,
    onlyFailed: 0,
    cancellable: 0,
    pausable: 0,
    paused: 0,
    clearable: 0,
  };
  for (const task of tasks) {
    for (const key of Object.keys(COUNTED) as (keyof typeof COUNTED)[]) {
      if (COUNTED[key].includes(task.status)) counts[key] += 1;
    }
  }
  return counts;
}

/** The bulk actions; each name is also the `api` command it runs. */
export type BulkAction = 'retryFailed' | 'pauseAll' | 'resumeAll' | 'cancelAll' | 'clearFinished';

export interface BulkButton {
  action: BulkAction;
  /** The label, or the busy label while this action runs. */
  text: string;
  /** Extra classes after "btn btn-sm", or empty. */
  extraClass: string;
  disabled: boolean;
  /** Shows the spinning loader in place of its icon. */
  busy: boolean;
}

/**
 * The bulk buttons in display order, given the counts and the running bulk action. Retry is left out
 * unless a task failed; every button is disabled while any bulk action runs.
 */
export function bulkButtons(counts: TransferCounts, running: BulkAction | null): BulkButton[] {
  const rows: { action: BulkAction; label: string; busyLabel: string; extraClass: string; enabled: boolean }[] = [
    {
      action: 'retryFailed',
      label: `Thử lại lỗi (${counts.onlyFailed})`,
      busyLabel: 'Đang thử lại...',
      extraClass: 'btn-primary',
      enabled: true,
    },
    { action: 'pauseAll', label: 'Tạm dừng tất cả', busyLabel: 'Đang tạm dừng...', extraClass: '', enabled: counts.pausable > 0 },
    { action: 'resumeAll', label: 'Tiếp tục tất cả', busyLabel: 'Đang tiếp tục...', extraClass: '', enabled: counts.paused > 0 },
    { action: 'cancelAll', label: 'Hủy tất cả', busyLabel: 'Đang hủy...', extraClass: 'btn-danger', enabled: counts.cancellable > 0 },
    { action: 'clearFinished', label: 'Xóa đã xong', busyLabel: 'Đang xóa...', extraClass: '', enabled: counts.clearable > 0 },
  ];
  return rows
    .filter((row) => row.action !== 'retryFailed' || counts.onlyFailed > 0)
    .map((row) => ({
      action: row.action,
      text: running === row.action ? row.busyLabel : row.label,
      extraClass: row.extraClass,
      disabled: running !== null || !row.enabled,
      busy: running === row.action,
    }));
}

/** The success toast of a bulk action; `failedAtClick` is the only-failed count when retry was pressed. */
export function bulkSuccessToast(action: BulkAction, failedAtClick: number): string {
  switch (action) {
    case 'retryFailed':
      return `Đã đưa ${failedAtClick} tác vụ lỗi vào hàng đợi thử lại`;
    case 'pauseAll':
      return 'Đã tạm dừng tất cả tác vụ đang chạy/chờ';
    case 'resumeAll':
      return 'Đã tiếp tục tất cả tác vụ đang tạm dừng';
    case 'cancelAll':
      return 'Đã hủy tất cả tác vụ đang hoạt động';
    case 'clearFinished':
      return 'Đã dọn danh sách tác vụ đã hoàn tất / đã hủy';
  }
}
