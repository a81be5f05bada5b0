// The shell's file drag-and-drop over the window, as the event "shell:drag-drop": "enter" once the
// dragged paths are known, "over" while they move, then "drop" or "leave". `App` follows it to
// show the drop overlay and to upload what is dropped.
import { listen, type Unlisten } from '../../lib/bridge';

export const SHELL_DRAG_DROP_EVENT = 'shell:drag-drop';

export type ShellDragType = 'enter' | 'over' | 'drop' | 'leave';

export interface ShellDragDrop {
  type: ShellDragType;
  paths: string[];
  position: { x: number; y: number };
}

/** Follows the window's drag-and-drop; the answer removes the handler. */
export function onShellDragDrop(handler: (drag: ShellDragDrop) => void): Promise<Unlisten> {
  return listen<ShellDragDrop>(SHELL_DRAG_DROP_EVENT, (envelope) => {
    const drag = envelope.payload;
    if (drag === null || typeof drag !== 'object') return;
    handler({ ...drag, paths: Array.isArray(drag.paths) ? drag.paths : [] });
  });
}
