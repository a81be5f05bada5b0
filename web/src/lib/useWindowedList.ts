// Windowed rendering of long lists whose rows share one height: only the rows in the scroll
// container's viewport and a margin around it are in the document, and two spacers stand for the
// rest, so the scroll bar and the scroll position are those of the whole list. A table of 100,000
// rows then costs what one of a few dozen costs, in memory and in each scroll step. The caller
// renders `windowedItems` inside `WindowedRows` (a table body) or `WindowedGrid` (a card grid),
// which place the spacers. Used by the Drive and local tables and card grids.
//
// Items are keyed by their own key: when the window steps, the rows that stay keep their elements
// in place and only those entering or leaving are added or removed, so a focused control in a row
// that stays keeps its focus.
import { createElement, Fragment, useEffect, useLayoutEffect, useState, type ReactNode, type RefObject } from 'react';
import type { IncrementalListWindow } from './useIncrementalList';

/**
 * Pixels rendered beyond each edge of the viewport, in whole rows (a table's 24 or so, a card
 * grid's few); the window moves in steps of half of them.
 */
const MARGIN_PX = 940;

function marginRows(rowHeight: number): { margin: number; step: number } {
  const step = Math.max(1, Math.ceil(MARGIN_PX / rowHeight / 2));
  return { margin: 2 * step, step };
}

export interface WindowedListOptions {
  containerRef: RefObject<HTMLElement | null>;
  itemCount: number;
  /** The rows' height (a grid's: row height plus gap) in pixels until one is measured. */
  rowHeight: number;
  enabled?: boolean;
  /**
   * The items sit in a CSS grid marked `data-window-grid`, several to a row; its columns and row
   * pitch are measured from the layout.
   */
  grid?: boolean;
}

export interface WindowedList extends IncrementalListWindow {
  /** The height of every row together, in pixels; 0 while not windowed. */
  fullHeight: number;
}

interface Span {
  start: number;
  end: number;
}

interface Shape {
  rowHeight: number;
  columns: number;
}

/**
 * The rows to render for a viewport at `scrollTop` of `viewport` pixels: with `margins`, those
 * around it too, in whole steps; without, the rows in view alone.
 */
export function windowSpan(
  scrollTop: number,
  viewport: number,
  rowHeight: number,
  rowCount: number,
  margins = true,
): Span {
  // A position past the end (the list just shrank under it) shows the last rows, not nothing.
  const first = Math.min(rowCount, Math.floor(Math.max(0, scrollTop) / rowHeight));
  const last = Math.min(rowCount, Math.ceil((Math.max(0, scrollTop) + Math.max(0, viewport)) / rowHeight));
  // Without a viewport (no layout yet) there is no view to keep to.
  if (!margins && last > first) return { start: first, end: last };
  const { margin, step } = marginRows(rowHeight);
  const start = Math.max(0, Math.floor((first - margin) / step) * step);
  const end = Math.min(rowCount, Math.ceil((last + margin) / step) * step);
  return { start, end: Math.max(start, end) };
}

/**
 * The items the window shows, each with its key (`keyOf` the item) and its index in the whole
 * list.
 */
export function windowedItems<T>(
  list: WindowedList,
  items: readonly T[],
  keyOf: (item: T) => string,
): Array<{ item: T; key: string; index: number }> {
  const shown = list.isVirtualized ? items.slice(list.startIndex, list.endIndex) : items;
  return shown.map((item, offset) => ({ item, key: keyOf(item), index: list.startIndex + offset }));
}

/** Updates `setShape` from the rendered rows, when layout gives them a size. */
function remeasure(container: HTMLElement, grid: boolean, setShape: (update: (current: Shape) => Shape) => void) {
  const measured = measureShape(container, grid);
  if (measured) setShape((current) => (sameShape(current, measured) ? current : measured));
}

function gridColumns(grid: Element): number {
  // The resolved value lists one size per track; an unresolved one (no layout) counts as one.
  const tracks = getComputedStyle(grid).gridTemplateColumns.trim();
  return tracks === '' || tracks.includes('(') ? 1 : tracks.split(/\s+/).length;
}

function measureShape(container: HTMLElement, grid: boolean): Shape | null {
  const row = container.querySelector('[data-window-row]');
  const height = row ? row.getBoundingClientRect().height : 0;
  if (height <= 0) return null;
  if (!grid) return { rowHeight: height, columns: 1 };
  const gridElement = container.querySelector('[data-window-grid]');
  if (!gridElement) return null;
  const gap = Number.parseFloat(getComputedStyle(gridElement).rowGap) || 0;
  return { rowHeight: height + gap, columns: gridColumns(gridElement) };
}

export function useWindowedList({
  containerRef,
  itemCount,
  rowHeight: estimate,
  enabled = true,
  grid = false,
}: WindowedListOptions): WindowedList {
  const [shape, setShape] = useState<Shape>({ rowHeight: estimate, columns: 1 });
  // A list shown anew paints its first screen alone; the margins follow a frame later, so the
  // first paint waits for a screen of rows, not three.
  const [margins, setMargins] = useState(false);
  // Until the container is read, its height is taken as the window's: the first paint of a new
  // list then has its first screen, rather than a margin's worth of rows and a second render.
  const [view, setView] = useState(() => ({ top: 0, height: window.innerHeight }));

  // The real shape of the rendered rows, once layout gives one. Measured when the list changes
  // and when the container is resized, not at every render: reading a box forces a layout.
  useLayoutEffect(() => {
    const container = containerRef.current;
    if (enabled && container) remeasure(container, grid, setShape);
  }, [containerRef, enabled, grid, itemCount]);

  useEffect(() => {
    if (!enabled) {
      setMargins(false);
      return;
    }
    let frame = requestAnimationFrame(() => {
      frame = requestAnimationFrame(() => setMargins(true));
    });
    return () => cancelAnimationFrame(frame);
  }, [enabled]);

  // A layout effect: a list shown anew is read before it is painted, not a frame later.
  useLayoutEffect(() => {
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
    const onResize = () => {
      remeasure(container, grid, setShape);
      onScroll();
    };
    read();
    container.addEventListener('scroll', onScroll, { passive: true });
    const resize = typeof ResizeObserver === 'function' ? new ResizeObserver(onResize) : null;
    resize?.observe(container);
    return () => {
      if (frame !== 0) cancelAnimationFrame(frame);
      container.removeEventListener('scroll', onScroll);
      resize?.disconnect();
    };
  }, [containerRef, enabled, grid]);

  if (!enabled) {
    return {
      startIndex: 0,
      endIndex: itemCount,
      topPadding: 0,
      bottomPadding: 0,
      isVirtualized: false,
      fullHeight: 0,
    };
  }
  const { rowHeight, columns } = shape;
  const rowCount = Math.ceil(itemCount / columns);
  const { start, end } = windowSpan(view.top, view.height, rowHeight, rowCount, margins);
  const startIndex = start * columns;
  const endIndex = Math.min(itemCount, end * columns);
  return {
    startIndex,
    endIndex,
    topPadding: start * rowHeight,
    bottomPadding: (rowCount - end) * rowHeight,
    isVirtualized: true,
    fullHeight: rowCount * rowHeight,
  };
}

function sameShape(a: Shape, b: Shape): boolean {
  return a.columns === b.columns && Math.abs(a.rowHeight - b.rowHeight) <= 0.5;
}

// Both spacers stay in place while windowed, at 0 px when nothing is beyond that edge: inserting
// or removing one made WebKit clamp the scroll position mid-update, so a jump to the end landed
// near the top. For the same reason the top spacer holds an invisible box as tall as the whole
// list: a window step removes the rows that left before it inserts those that came, and the list
// must not be shorter than the scroll position in between.

interface SpacerProps {
  height: number;
  /** The whole list's height, held from the spacer's top edge (top spacer only). */
  extent?: number;
}

/** The box that keeps the list its whole height from the top spacer down, whatever is inside. */
function ListExtent({ extent }: { extent: number }) {
  return createElement('div', {
    className: 'window-extent',
    style: { position: 'absolute', width: 1, height: extent, visibility: 'hidden', pointerEvents: 'none' },
  });
}

/**
 * A table row of `height` pixels standing for rows outside the window. Its one cell spans no
 * columns: a span over columns the style sheet hides (a narrow pane drops some) made the fixed
 * table layout add empty columns, squeezing the rows into part of the table's width.
 */
function RowSpacer({ height, extent = 0 }: SpacerProps) {
  return createElement(
    'tr',
    { className: 'window-spacer', 'aria-hidden': true },
    createElement(
      'td',
      { style: { height, padding: 0, border: 0 } },
      extent > 0 ? createElement(ListExtent, { extent }) : null,
    ),
  );
}

/** `middle` between the window's two spacers of `Spacer`, or alone while not windowed. */
function betweenSpacers(list: WindowedList, Spacer: (props: SpacerProps) => ReactNode, middle: ReactNode) {
  if (!list.isVirtualized) return createElement(Fragment, null, middle);
  return createElement(
    Fragment,
    null,
    createElement(Spacer, { height: list.topPadding, extent: list.fullHeight }),
    middle,
    createElement(Spacer, { height: list.bottomPadding }),
  );
}

/** A table body's rows between the window's two spacer rows. */
export function WindowedRows({ list, children }: { list: WindowedList; children: ReactNode }) {
  return betweenSpacers(list, RowSpacer, children);
}

/** A block of `height` pixels before or after a windowed grid. */
function GridSpacer({ height, extent = 0 }: SpacerProps) {
  return createElement(
    'div',
    { className: 'window-spacer', 'aria-hidden': true, style: { height } },
    extent > 0 ? createElement(ListExtent, { extent }) : null,
  );
}

/** The CSS grid (of `className`) holding a windowed grid's items, between its two spacers. */
export function WindowedGrid({ list, className, children }: { list: WindowedList; className: string; children: ReactNode }) {
  return betweenSpacers(list, GridSpacer, createElement('div', { className, 'data-window-grid': '' }, children));
}
