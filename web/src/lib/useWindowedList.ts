// Windowed rendering of long tables whose rows share one height: only the rows in the scroll
// container's viewport and a margin around it are in the document, and two spacer rows stand
// for the rest, so the scroll bar and the scroll position are those of the whole list. A table of
// 100,000 rows then costs what one of a few dozen costs, in memory and in each scroll step. The
// caller renders items [startIndex, endIndex) between spacers of `topPadding` and
// `bottomPadding` pixels (`WindowSpacer`). Used by the Drive and the local tables.
import { createElement, useEffect, useLayoutEffect, useState, type RefObject } from 'react';
import type { IncrementalListWindow } from './useIncrementalList';

/** Rows rendered beyond each edge of the viewport; the window moves in steps of half of it. */
const MARGIN_ROWS = 24;
const STEP_ROWS = MARGIN_ROWS / 2;

export interface WindowedListOptions {
  containerRef: RefObject<HTMLElement | null>;
  itemCount: number;
  /** The rows' height in pixels until one is measured (and where layout gives none). */
  rowHeight: number;
  enabled?: boolean;
}

interface Span {
  start: number;
  end: number;
}

/** The rows to render for a viewport at `scrollTop` of `viewport` pixels, in whole steps. */
export function windowSpan(scrollTop: number, viewport: number, rowHeight: number, itemCount: number): Span {
  const first = Math.floor(Math.max(0, scrollTop) / rowHeight);
  const last = Math.ceil((Math.max(0, scrollTop) + Math.max(0, viewport)) / rowHeight);
  const start = Math.max(0, Math.floor((first - MARGIN_ROWS) / STEP_ROWS) * STEP_ROWS);
  const end = Math.min(itemCount, Math.ceil((last + MARGIN_ROWS) / STEP_ROWS) * STEP_ROWS);
  return { start, end: Math.max(start, end) };
}

export function useWindowedList({
  containerRef,
  itemCount,
  rowHeight: estimate,
  enabled = true,
}: WindowedListOptions): IncrementalListWindow {
  const [rowHeight, setRowHeight] = useState(estimate);
  const [view, setView] = useState({ top: 0, height: 0 });

  // The real height of a rendered row, once layout gives one. Measured when the list changes,
  // not at every render: reading a box forces a layout.
  useLayoutEffect(() => {
    if (!enabled) return;
    const row = containerRef.current?.querySelector('[data-window-row]');
    const measured = row ? row.getBoundingClientRect().height : 0;
    if (measured > 0) setRowHeight((current) => (Math.abs(measured - current) > 0.5 ? measured : current));
  }, [containerRef, enabled, itemCount]);

  useEffect(() => {
    const container = containerRef.current;
    if (!enabled || !container) return;
    let frame = 0;
    const read = () => {
      frame = 0;
      setView((current) =>
        current.top === container.scrollTop && current.height === container.clientHeight
          ? current
          : { top: container.scrollTop, height: container.clientHeight },
      );
    };
    const onScroll = () => {
      if (frame === 0) frame = requestAnimationFrame(read);
    };
    read();
    container.addEventListener('scroll', onScroll, { passive: true });
    const resize = typeof ResizeObserver === 'function' ? new ResizeObserver(onScroll) : null;
    resize?.observe(container);
    return () => {
      if (frame !== 0) cancelAnimationFrame(frame);
      container.removeEventListener('scroll', onScroll);
      resize?.disconnect();
    };
  }, [containerRef, enabled]);

  if (!enabled) {
    return { startIndex: 0, endIndex: itemCount, topPadding: 0, bottomPadding: 0, isVirtualized: false };
  }
  const { start, end } = windowSpan(view.top, view.height, rowHeight, itemCount);
  return {
    startIndex: start,
    endIndex: end,
    topPadding: start * rowHeight,
    bottomPadding: (itemCount - end) * rowHeight,
    isVirtualized: true,
  };
}

/** A table row of `height` pixels standing for rows outside the window; none when 0. */
export function WindowSpacer({ height, columns }: { height: number; columns: number }) {
  if (height <= 0) return null;
  return createElement(
    'tr',
    { className: 'window-spacer', 'aria-hidden': true },
    createElement('td', { colSpan: columns, style: { height, padding: 0, border: 0 } }),
  );
}
