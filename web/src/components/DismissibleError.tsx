// An error banner the person closes with "Đóng": the shell's global error above every tab and
// the transfers view's own. The alert holds the message alone, so readers announce it without
// the button's label.
import './dismissibleError.css';

export interface DismissibleErrorProps {
  message: string;
  onDismiss: () => void;
  className?: string;
}

export function DismissibleError({ message, onDismiss, className }: DismissibleErrorProps) {
  return (
    <div className={className ? `error-banner dismissible-error ${className}` : 'error-banner dismissible-error'}>
      <span role="alert">{message}</span>
      <button type="button" className="btn btn-sm" onClick={onDismiss}>
        Đóng
      </button>
    </div>
  );
}
