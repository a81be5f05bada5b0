// The toast viewport, rendered once by the application shell: one row per toast with its icon,
// its message and a close button. Screen readers hear new toasts politely.
import { AlertCircle, CheckCircle2, Info, X, type LucideIcon } from 'lucide-react';
import { useEffect, useState } from 'react';
import { toast, type Toast, type ToastKind } from '../lib/toast';

const ICONS: Record<ToastKind, LucideIcon> = {
  success: CheckCircle2,
  error: AlertCircle,
  info: Info,
};

export function Toaster() {
  const [toasts, setToasts] = useState<readonly Toast[]>([]);

  useEffect(() => toast.subscribe(setToasts), []);

  if (toasts.length === 0) return null;
  return (
    <div className="toast-viewport" role="status" aria-live="polite">
      {toasts.map((item) => {
        const Icon = ICONS[item.kind];
        return (
          <div key={item.id} className={`toast-item is-${item.kind}`}>
            <Icon className="toast-icon" size={15} aria-hidden="true" />
            <span className="toast-message">{item.message}</span>
            <button
              type="button"
              className="toast-close"
              aria-label="Đóng thông báo"
              onClick={() => toast.dismiss(item.id)}
            >
              <X size={13} aria-hidden="true" />
            </button>
          </div>
        );
      })}
    </div>
  );
}

export default Toaster;
