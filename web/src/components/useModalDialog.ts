// Drives a native <dialog> as a modal from a boolean: shown with showModal() while `open` is true
// and closed when it turns false. A close from any cause (Escape, a light dismiss, a button, the
// `open` flag) resets the return value and reaches `onClose`; `onOpened` runs after each opening,
// for the first field's focus. `CLOSED_BY_ANY` is the attribute our dialogs carry so that engines
// that know it close them on an outside press themselves (React passes it through in lower case).
import { useEffect, useRef, type RefObject } from 'react';

export const CLOSED_BY_ANY = { closedby: 'any' } as Record<string, string>;

export function useModalDialog(
  dialogRef: RefObject<HTMLDialogElement>,
  open: boolean,
  onClose: () => void,
  onOpened?: () => void,
): void {
  const onCloseRef = useRef(onClose);
  onCloseRef.current = onClose;
  const onOpenedRef = useRef(onOpened);
  onOpenedRef.current = onOpened;

  useEffect(() => {
    const dialog = dialogRef.current;
    if (!dialog) return;
    const closed = () => {
      dialog.returnValue = '';
      onCloseRef.current();
    };
    dialog.addEventListener('close', closed);
    return () => dialog.removeEventListener('close', closed);
  }, [dialogRef]);

  useEffect(() => {
    const dialog = dialogRef.current;
    if (!dialog) return;
    if (open && !dialog.open) {
      dialog.showModal();
      onOpenedRef.current?.();
    } else if (!open && dialog.open) {
      dialog.close();
    }
  }, [dialogRef, open]);
}
