// Window-drag regions of the title bar: a primary press on the region itself (not on a control
// inside it) moves the window, a double click maximises or restores it. The window has no title
// bar of its own, so these regions stand in for it.
import type { MouseEvent } from 'react';
import { startDragging, toggleMaximize } from '../../lib/bridge';

/** Marks an element as a drag region; only a press on such an element itself counts. */
export const DRAG_REGION_ATTR = { 'data-drag-region': '' } as const;

function onRegion(event: MouseEvent): boolean {
  const target = event.target as HTMLElement | null;
  return event.button === 0 && target !== null && target.hasAttribute('data-drag-region');
}

export function onDragRegionMouseDown(event: MouseEvent): void {
  if (!onRegion(event) || event.detail > 1) return;
  startDragging().catch(() => undefined);
}

export function onDragRegionDoubleClick(event: MouseEvent): void {
  if (!onRegion(event)) return;
  toggleMaximize().catch(() => undefined);
}
