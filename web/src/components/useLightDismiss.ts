// Closing a native modal dialog by a press outside it, on engines whose dialogs do not honour the
// `closedby="any"` attribute our dialogs carry. A press and its release must both fall outside the
// dialog's box (the backdrop hands its events to the dialog element), so selecting text from
// inside to outside does not close it. Dialog components call `useLightDismiss(ref, options)`;
// `installLightDismiss` is the same for a bare element.
import { useEffect, type RefObject } from 'react';

export interface LightDismissOptions {
  /** Closing is refused while this answers false. */
  canClose?: () => boolean;
  /** Called instead of closing the element. */
  onClose?: () => void;
}

function nativeClosedBy(): boolean {
  return typeof HTMLDialogElement !== 'undefined' && 'closedBy' in HTMLDialogElement.prototype;
}

function isOutside(element: Element, event: PointerEvent): boolean {
  const box = element.getBoundingClientRect();
  return (
    event.clientX < box.left || event.clientX > box.right || event.clientY < box.top || event.clientY > box.bottom
  );
}

/** Installs the outside press rule on the element; the answer removes it. */
export function installLightDismiss(
  dialog: HTMLDialogElement | null,
  options: LightDismissOptions = {},
): () => void {
  if (dialog === null || nativeClosedBy()) return () => undefined;
  let pressedOutside = false;
  const onDown = (event: PointerEvent) => {
    pressedOutside = isOutside(dialog, event);
  };
  const onUp = (event: PointerEvent) => {
    const both = pressedOutside && isOutside(dialog, event);
    pressedOutside = false;
    if (!both) return;
    if (options.canClose && !options.canClose()) return;
    if (options.onClose) options.onClose();
    else dialog.close();
  };
  dialog.addEventListener('pointerdown', onDown);
  dialog.addEventListener('pointerup', onUp);
  return () => {
    dialog.removeEventListener('pointerdown', onDown);
    dialog.removeEventListener('pointerup', onUp);
  };
}

/** Installs the rule on the ref's dialog while mounted, again whenever the guard or callback changes. */
export function useLightDismiss(dialogRef: RefObject<HTMLDialogElement>, options: LightDismissOptions = {}): void {
  const { canClose, onClose } = options;
  useEffect(() => installLightDismiss(dialogRef.current, { canClose, onClose }), [dialogRef, canClose, onClose]);
}
