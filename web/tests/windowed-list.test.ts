import { describe, expect, it } from 'vitest';
import { assignSlots, windowSpan } from '../src/lib/useWindowedList';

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

describe('windowed list slots', () => {
  const distinct = (slots: Map<number, number>) => new Set(slots.values()).size === slots.size;

  it('keeps the slots of rows that stay, reuses those that left, and never shares one', () => {
    // Scrolling down, jumping, shrinking and growing the window in turn.
    const spans: Array<[number, number]> = [[0, 60], [24, 84], [48, 108], [5000, 5060], [5010, 5040], [4990, 5075], [0, 3]];
    let slots = new Map<number, number>();
    for (const [start, end] of spans) {
      const next = assignSlots(slots, start, end);
      expect([...next.keys()].sort((a, b) => a - b)).toEqual(Array.from({ length: end - start }, (_, i) => start + i));
      expect(distinct(next)).toBe(true);
      for (const [index, slot] of slots) if (index >= start && index < end) expect(next.get(index)).toBe(slot);
      // No more slots than the widest window so far: rows are reused, not added.
      expect(Math.max(...next.values()) + 1).toBeLessThanOrEqual(85);
      slots = next;
    }
  });
});
