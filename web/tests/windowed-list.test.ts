import { describe, expect, it } from 'vitest';
import { windowSpan } from '../src/lib/useWindowedList';

describe('windowed list spans', () => {
  it.each([
    // scrollTop, viewport, rowHeight, rowCount
    [0, 750, 39, 10_000],
    [39 * 5000 + 17, 750, 39, 10_000],
    [39 * 9990, 750, 39, 10_000],
    [1_000_000, 750, 39, 100],
    [12.5, 1, 39, 100_000],
    [0, 0, 39, 100_000],
    [230 * 40 + 3, 620, 230, 400],
  ])('top %d, viewport %d, row %d of %d rows: the span covers the view and stays in the list', (top, viewport, row, count) => {
    const { start, end } = windowSpan(top, viewport, row, count);
    expect(start).toBeGreaterThanOrEqual(0);
    expect(end).toBeLessThanOrEqual(count);
    expect(end).toBeGreaterThan(start);
    const firstShown = Math.min(count, Math.floor(top / row));
    const lastShown = Math.min(count, Math.ceil((top + viewport) / row));
    expect(start).toBeLessThanOrEqual(firstShown);
    expect(end).toBeGreaterThanOrEqual(lastShown);
  });

  it.each([
    [0, 560, 39, 10_000, 0, 15],
    [39 * 100 + 20, 560, 39, 10_000, 100, 115],
    [1_000_000, 560, 39, 100, 65, 100], // past the end: the last rows, margins and all
    [0, 0, 39, 10_000, 0, 26],
  ])('without margins, top %d and viewport %d (row %d of %d) render [%d, %d)', (top, viewport, row, count, start, end) => {
    expect(windowSpan(top, viewport, row, count, false)).toEqual({ start, end });
  });
});
