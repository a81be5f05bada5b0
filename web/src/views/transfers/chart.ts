// Geometry of the live bandwidth chart: from the shell's sample history to the SVG path data of
// the upload and download lines and areas, in a 340 × 68 view box. The top of the scale grows with
// the fastest sample and never drops below 1 MiB/s, so a quiet link draws near the bottom.
import { formatSpeed, toFixedHalfUp } from '../../lib/format';

/** One applied "transfer:stats" payload's two speeds, bytes per second. */
export interface BandwidthSample {
  uploadBps: number;
  downloadBps: number;
}

export const CHART_WIDTH = 340;
export const CHART_HEIGHT = 68;
export const CHART_VIEW_BOX = `0 0 ${CHART_WIDTH} ${CHART_HEIGHT}`;
/** The smallest top of the scale: 1 MiB/s. */
export const CHART_MIN_TOP = 1_048_576;
/** The two dashed grid lines. */
export const CHART_GRID_YS: readonly number[] = [22.4, 44.9];

// A speed of 0 sits 4 above the bottom edge and the top value 6 below the top edge.
const PLOT_SPAN = 58;
const BOTTOM_INSET = 4;

export interface ChartGeometry {
  /** The value drawn at the top, bytes per second. */
  top: number;
  uploadLine: string;
  downloadLine: string;
  uploadArea: string;
  downloadArea: string;
}

function coord(value: number): string {
  return toFixedHalfUp(value, 1);
}

/** y of a speed on a scale topped at `top`. */
export function speedY(speed: number, top: number): number {
  return CHART_HEIGHT - (speed / top) * PLOT_SPAN - BOTTOM_INSET;
}

function linePath(speeds: readonly number[], top: number): string {
  const points: [number, number][] =
    speeds.length === 1
      ? [
          [0, speedY(speeds[0], top)],
          [CHART_WIDTH, speedY(speeds[0], top)],
        ]
      : speeds.map((speed, i) => [(i / (speeds.length - 1)) * CHART_WIDTH, speedY(speed, top)]);
  return points.map(([x, y], i) => `${i === 0 ? 'M' : 'L'}${coord(x)} ${coord(y)}`).join(' ');
}

function areaPath(line: string): string {
  return `${line} L${coord(CHART_WIDTH)} ${coord(CHART_HEIGHT)} L0.0 ${coord(CHART_HEIGHT)} Z`;
}

/** The chart's scale and paths; an empty history draws as one sample of 0 and 0. */
export function chartGeometry(history: readonly BandwidthSample[]): ChartGeometry {
  const samples = history.length > 0 ? history : [{ uploadBps: 0, downloadBps: 0 }];
  let top = CHART_MIN_TOP;
  for (const sample of samples) top = Math.max(top, sample.uploadBps, sample.downloadBps);
  const uploadLine = linePath(
    samples.map((sample) => sample.uploadBps),
    top,
  );
  const downloadLine = linePath(
    samples.map((sample) => sample.downloadBps),
    top,
  );
  return {
    top,
    uploadLine,
    downloadLine,
    uploadArea: areaPath(uploadLine),
    downloadArea: areaPath(downloadLine),
  };
}

/** The peak pill: "Đỉnh " and the top of the scale. */
export function peakPillText(top: number): string {
  return `Đỉnh ${formatSpeed(top)}`;
}
