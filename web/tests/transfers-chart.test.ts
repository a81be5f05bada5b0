import { describe, expect, it } from 'vitest';
import { chartGeometry, peakPillText, type BandwidthSample } from '../src/views/transfers/chart';

const MIB = 1_048_576;
const sample = (uploadBps: number, downloadBps: number): BandwidthSample => ({ uploadBps, downloadBps });

/** The points of a line path, as [x, y] texts. */
function points(path: string): string[][] {
  return path.split(' L').map((part) => part.replace(/^M/, '').split(' '));
}

describe('chart geometry', () => {
  it('draws an empty history as both lines flat at 64 under a 1 MiB/s top', () => {
    const geometry = chartGeometry([]);
    expect(geometry).toEqual({
      top: MIB,
      uploadLine: 'M0.0 64.0 L340.0 64.0',
      downloadLine: 'M0.0 64.0 L340.0 64.0',
      uploadArea: 'M0.0 64.0 L340.0 64.0 L340.0 68.0 L0.0 68.0 Z',
      downloadArea: 'M0.0 64.0 L340.0 64.0 L340.0 68.0 L0.0 68.0 Z',
    });
    expect(peakPillText(geometry.top)).toBe('Đỉnh 1.00 MB/s');
  });

  it.each<[string, BandwidthSample, string, string]>([
    ['half the floor', sample(MIB / 2, 0), 'M0.0 35.0 L340.0 35.0', 'M0.0 64.0 L340.0 64.0'],
    ['exactly the floor', sample(0, MIB), 'M0.0 64.0 L340.0 64.0', 'M0.0 6.0 L340.0 6.0'],
    ['above the floor', sample(3 * MIB, 6 * MIB), 'M0.0 35.0 L340.0 35.0', 'M0.0 6.0 L340.0 6.0'],
  ])('draws one sample (%s) as a flat segment across the width', (_name, only, upload, download) => {
    const geometry = chartGeometry([only]);
    expect([geometry.uploadLine, geometry.downloadLine]).toEqual([upload, download]);
  });

  it('scales to the fastest speed of either direction', () => {
    const geometry = chartGeometry([sample(MIB, 0), sample(0, 4 * MIB), sample(2 * MIB, MIB)]);
    expect(geometry.top).toBe(4 * MIB);
    expect(geometry.uploadLine).toBe('M0.0 49.5 L170.0 64.0 L340.0 35.0');
    expect(geometry.downloadLine).toBe('M0.0 64.0 L170.0 6.0 L340.0 49.5');
    expect(peakPillText(geometry.top)).toBe('Đỉnh 4.00 MB/s');
  });

  it('keeps the 1 MiB/s floor when every sample is slower', () => {
    const geometry = chartGeometry([sample(MIB - 1, 10), sample(0, 0)]);
    expect(geometry.top).toBe(MIB);
    expect(peakPillText(geometry.top)).toBe('Đỉnh 1.00 MB/s');
  });

  it('spreads a full window of 60 samples over the width, one decimal per coordinate', () => {
    const history = Array.from({ length: 60 }, (_, i) => sample(i === 59 ? 2 * MIB : 0, 0));
    const line = points(chartGeometry(history).uploadLine);
    expect(line).toHaveLength(60);
    expect(line[0]).toEqual(['0.0', '64.0']);
    // 340 / 59 = 5.762.., 30 × that = 172.88.., 58 × that = 334.23..
    expect(line[1]).toEqual(['5.8', '64.0']);
    expect(line[30]).toEqual(['172.9', '64.0']);
    expect(line[58]).toEqual(['334.2', '64.0']);
    expect(line[59]).toEqual(['340.0', '6.0']);
  });

  it('rounds a coordinate that falls on a half up', () => {
    // With 17 samples the points are 21.25 apart.
    const line = points(chartGeometry(Array.from({ length: 17 }, () => sample(0, 0))).downloadLine);
    expect(line.slice(0, 4).map(([x]) => x)).toEqual(['0.0', '21.3', '42.5', '63.8']);
  });

  it('closes each area along the bottom edge back to the start of its own line', () => {
    const geometry = chartGeometry([sample(MIB, 0), sample(0, MIB)]);
    expect(geometry.uploadArea).toBe('M0.0 6.0 L340.0 64.0 L340.0 68.0 L0.0 68.0 Z');
    expect(geometry.downloadArea).toBe('M0.0 64.0 L340.0 6.0 L340.0 68.0 L0.0 68.0 Z');
  });
});
