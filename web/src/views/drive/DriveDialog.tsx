// The modal frame of the Drive operations' dialogs: a native dialog element opened modally while
// `open` is true, labelled by its heading, closing on Escape and on a press outside it, resetting
// its return value on every close and then calling `onClose` (however it was closed). The content
// renders only while open, so each opening starts from fresh fields.
import { useEffect, useId, useRef, type ReactNode, type RefObject } from 'react';
import { useLightDismiss } from '../../components/useLightDismiss';
import './driveOps.css';

// Engines that know the attribute close the dialog on an outside press themselves; React passes
// an unknown attribute through only in lower case.
const CLOSED_BY_ANY = { closedby: 'any' } as Record<string, string>;

export interface DriveDialogProps {
  open: boolean;
  onClose: () => void;
  title: string;
  className?: string;
  /** Focused when the dialog opens. */
  initialFocus?: RefObject<HTMLElement>;
  children: ReactNode;
}

export function DriveDialog({ open, onClose, title, className, initialFocus, children }: DriveDialogProps) {
  const dialogRef = useRef<HTMLDialogElement>(null);
  const titleId = useId();
  const onCloseRef = useRef(onClose);
  onCloseRef.current = onClose;

  useLightDismiss(dialogRef);

  useEffect(() => {
    const dialog = dialogRef.current;
    if (!dialog) return;
    const closed = () => {
      dialog.returnValue = '';
      onCloseRef.current();
    };
    dialog.addEventListener('close', closed);
    return () => dialog.removeEventListener('close', closed);
  }, []);

  useEffect(() => {
    const dialog = dialogRef.current;
    if (!dialog) return;
    if (open && !dialog.open) {
      dialog.showModal();
      initialFocus?.current?.focus();
    } else if (!open && dialog.open) {
      dialog.close();
    }
  }, [open, initialFocus]);

  return (
    <dialog
      ref={dialogRef}
      className={`drive-op-dialog${className ? ` ${className}` : ''}`}
      aria-labelledby={titleId}
      {...CLOSED_BY_ANY}
    >
      {open && (
        <div className="dialog-inner">
          <div className="dialog-header">
            <h2 id={titleId} className="truncate">
              {title}
            </h2>
          </div>
          {children}
        </div>
      )}
    </dialog>
  );
}
