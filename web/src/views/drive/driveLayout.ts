// Geometry of the Drive browser: the split ratio between the local pane and the Drive pane (as
// stored and as dragged) and where the context menu opens so that it stays inside the window.

export const SPLIT_MIN = 28;
export const SPLIT_MAX = 72;
export const SPLIT_DEFAULT = 50;

/** Rounds to one decimal place, then keeps the ratio within 28..72. */
export function clampSplitRatio(value: number): number {
  const rounded = Math.round(value * 10) / 10;
  return Math.min(SPLIT_MAX, Math.max(SPLIT_MIN, rounded));
}

/** The stored ratio when it is a finite number from 28 to 72, else 50. */
export function parseSplitRatio(stored: string | null): number {
  if (stored === null || stored.trim() === '') return SPLIT_DEFAULT;
  const value = Number(stored);
  if (!Number.isFinite(value) || value < SPLIT_MIN || value > SPLIT_MAX) return SPLIT_DEFAULT;
  return value;
}

/** The ratio for a pointer at `x` over a layout starting at `left`; null while the width is not positive. */
export function ratioAtPointer(x: number, left: number, width: number): number | null {
  if (!(width > 0)) return null;
  return clampSplitRatio(((x - left) / width) * 100);
}

export const MENU_ROOM_X = 230;
export const MENU_ROOM_Y = 330;

export function contextMenuPosition(
  x: number,
  y: number,
  windowWidth: number,
  windowHeight: number,
): { left: number; top: number } {
  return {
    left: Math.max(8, Math.min(x, windowWidth - MENU_ROOM_X)),
    top: Math.max(8, Math.min(y, windowHeight - MENU_ROOM_Y)),
  };
}
