// The Drive browser's right-click menu: a list of entries placed at the pointer but kept inside
// the window, closed by a press outside it, any scroll or Escape. The browser builds the entries.
import { useEffect, useRef } from 'react';
import { contextMenuPosition } from './driveLayout';

export type ContextMenuEntry = { label: string; danger?: boolean; action: () => void } | 'separator';

export interface DriveContextMenuProps {
  x: number;
  y: number;
  entries: readonly ContextMenuEntry[];
  onClose: () => void;
}

export function DriveContextMenu({ x, y, entries, onClose }: DriveContextMenuProps) {
  const menuRef = useRef<HTMLDivElement>(null);
  const closeRef = useRef(onClose);
  closeRef.current = onClose;

  useEffect(() => {
    const onPointer = (event: Event) => {
      if (menuRef.current && event.target instanceof Node && menuRef.current.contains(event.target)) return;
      closeRef.current();
    };
    const onScroll = () => closeRef.current();
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') closeRef.current();
    };
    document.addEventListener('pointerdown', onPointer, true);
    document.addEventListener('mousedown', onPointer, true);
    window.addEventListener('scroll', onScroll, true);
    window.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('pointerdown', onPointer, true);
      document.removeEventListener('mousedown', onPointer, true);
      window.removeEventListener('scroll', onScroll, true);
      window.removeEventListener('keydown', onKey);
    };
  }, []);

  const { left, top } = contextMenuPosition(x, y, window.innerWidth, window.innerHeight);
  return (
    <div className="drive-context-menu" role="menu" ref={menuRef} style={{ left, top }}>
      {entries.map((entry, index) =>
        entry === 'separator' ? (
          <div key={`sep-${index}`} className="context-menu-sep" role="separator" />
        ) : (
          <button
            key={entry.label}
            type="button"
            role="menuitem"
            className={entry.danger ? 'context-menu-item is-danger' : 'context-menu-item'}
            onClick={() => {
              onClose();
              entry.action();
            }}
          >
            {entry.label}
          </button>
        ),
      )}
    </div>
  );
}
