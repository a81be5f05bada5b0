// Progressive rendering of long lists: the first 150 items render at once and 150 more each time
// the user scrolls within 600 px of the end of the container. The caller renders items
// [startIndex, endIndex) when `isVirtualized` is true and all items otherwise, and uses the two
// paddings as the list's own. Used by the transfer list, the local pane and the Drive browser.
import { useEffect, useState, type RefObject } from 'react';

const PAGE_SIZE = 150;
const LOAD_AHEAD_PX = 600;

export interface IncrementalListOptions {
  containerRef: RefObject<HTMLElement | null>;
  itemCount: number;
  /** Render progressively; true when omitted. */
  enabled?: boolean;
}

export interface IncrementalListWindow {
  startIndex: number;
  endIndex: number;
  topPadding: number;
  bottomPadding: number;
  isVirtualized: boolean;
}

function countFor(itemCount: number, previous: number): number {
  if (itemCount <= PAGE_SIZE) return PAGE_SIZE;
  return Math.min(Math.max(previous, PAGE_SIZE), itemCount);
}

export function useIncrementalList({
  containerRef,
  itemCount,
  enabled = true,
}: IncrementalListOptions): IncrementalListWindow {
  const [visibleCount, setVisibleCount] = useState(PAGE_SIZE);
  const [seenItemCount, setSeenItemCount] = useState(itemCount);

  // Adjusted while rendering, so a shorter list never shows one frame with a stale count.
  let current = visibleCount;
  if (seenItemCount !== itemCount) {
    current = countFor(itemCount, visibleCount);
    setSeenItemCount(itemCount);
    if (current !== visibleCount) setVisibleCount(current);
  }

  useEffect(() => {
    const container = containerRef.current;
    if (!enabled || !container || visibleCount >= itemCount) return;
    const check = () => {
      if (container.scrollTop + container.clientHeight >= container.scrollHeight - LOAD_AHEAD_PX) {
        setVisibleCount((count) => Math.min(count + PAGE_SIZE, itemCount));
      }
    };
    // Checking at once keeps a list that does not fill its container growing until it does.
    check();
    container.addEventListener('scroll', check, { passive: true });
    return () => container.removeEventListener('scroll', check);
  }, [containerRef, enabled, itemCount, visibleCount]);

  if (!enabled || itemCount <= current) {
    return { startIndex: 0, endIndex: itemCount, topPadding: 0, bottomPadding: 0, isVirtualized: false };
  }
  return { startIndex: 0, endIndex: current, topPadding: 0, bottomPadding: 0, isVirtualized: true };
}
