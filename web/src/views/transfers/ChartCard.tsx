// The chart card of the transfers view: the live bandwidth drawing of the shell's sample history,
// the batch progress over every task and the time left for what is still moving. The view computes
// the batch figures once per task-list change and hands them in.
import { Clock } from 'lucide-react';
import { memo, useMemo } from 'react';
import { formatSpeed } from '../../lib/format';
import type { TransferStats } from '../../lib/types';
import { CHART_GRID_YS, CHART_VIEW_BOX, CHART_WIDTH, chartGeometry, peakPillText, type BandwidthSample } from './chart';
import {
  batchBytesText,
  remainingBytesText,
  remainingTimeText,
  type BatchProgress,
  type RemainingTime,
} from './progress';
import { percentWidth } from './taskRow';

export interface ChartCardProps {
  history: BandwidthSample[];
  stats: TransferStats;
  batch: BatchProgress;
  remaining: RemainingTime;
}

export const ChartCard = memo(function ChartCard({ history, stats, batch, remaining }: ChartCardProps) {
  const geometry = useMemo(() => chartGeometry(history), [history]);
  const remainingBytes = remainingBytesText(remaining);
  return (
    <section className="chart-card">
      <div className="chart-header">
        <div className="chart-title-row">
          <span className="chart-title">Băng thông trực tiếp</span>
          <span className="chart-peak-pill">{peakPillText(geometry.top)}</span>
        </div>
        <div className="chart-legend">
          <span className="legend-pill up">↑ {formatSpeed(stats.totalUploadBps)}</span>
          <span className="legend-pill down">↓ {formatSpeed(stats.totalDownloadBps)}</span>
        </div>
      </div>
      <svg
        className="transfer-chart"
        viewBox={CHART_VIEW_BOX}
        preserveAspectRatio="none"
        width="100%"
        height={68}
        role="img"
        aria-label="Biểu đồ tốc độ truyền tải"
      >
        <defs>
          <linearGradient id="transfer-up-fill" x1="0" y1="0" x2="0" y2="1">
            <stop offset="0" style={{ stopColor: 'var(--accent)', stopOpacity: 0.24 }} />
            <stop offset="1" style={{ stopColor: 'var(--accent)', stopOpacity: 0 }} />
          </linearGradient>
          <linearGradient id="transfer-down-fill" x1="0" y1="0" x2="0" y2="1">
            <stop offset="0" style={{ stopColor: 'var(--success)', stopOpacity: 0.24 }} />
            <stop offset="1" style={{ stopColor: 'var(--success)', stopOpacity: 0 }} />
          </linearGradient>
        </defs>
        {CHART_GRID_YS.map((y) => (
          <line key={y} className="chart-grid-line" x1={0} x2={CHART_WIDTH} y1={y} y2={y} strokeDasharray="3 4" />
        ))}
        <path className="chart-area down" d={geometry.downloadArea} fill="url(#transfer-down-fill)" />
        <path className="chart-area up" d={geometry.uploadArea} fill="url(#transfer-up-fill)" />
        <path className="chart-line down" d={geometry.downloadLine} fill="none" strokeWidth={2} strokeLinecap="round" />
        <path className="chart-line up" d={geometry.uploadLine} fill="none" strokeWidth={2} strokeLinecap="round" />
      </svg>
      {batch.taskCount > 0 ? (
        <div className="batch-progress-wrap">
          <div className="batch-progress-meta">
            <span>
              Tiến độ tổng:{' '}
              <strong>
                {batch.completedCount}/{batch.taskCount} tệp
              </strong>
            </span>
            <span className="batch-progress-bytes">{batchBytesText(batch)}</span>
          </div>
          <div className="batch-progress-track">
            <div className="batch-progress-fill" style={{ width: percentWidth(batch.percent) }} />
          </div>
        </div>
      ) : null}
      <div className="chart-footer">
        <Clock size={13} aria-hidden="true" />
        <span>
          Tổng thời gian còn lại: <strong>{remainingTimeText(remaining)}</strong>
        </span>
        {remainingBytes !== null ? <span className="chart-footer-bytes">{remainingBytes}</span> : null}
      </div>
    </section>
  );
});
