// The modal frame of the Drive operations' dialogs: a native dialog element opened modally while
// `open` is true, labelled by its heading, closing on Escape and on a press outside it, resetting
// its return value on every close and then calling `onClose` (however it was closed). The content
// renders only while open, so each opening starts from fresh fields.
import { useId, useRef, type ReactNode, type RefObject } from 'react';
import { useLightDismiss } from '../../components/useLightDismiss';
import { CLOSED_BY_ANY, useModalDialog } from '../../components/useModalDialog';
import './driveOps.css';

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
  useLightDismiss(dialogRef);
  useModalDialog(dialogRef, open, onClose, () => initialFocus?.current?.focus());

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
