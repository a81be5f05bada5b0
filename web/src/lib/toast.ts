// The toast store: short notices confirming what the user did. Views call `toast.success`,
// `toast.info` or `toast.error`; the one `Toaster` on the page subscribes and renders the list.
// At most four toasts show, oldest first; each goes away after 3.6 s unless closed or pushed out.

export type ToastKind = 'success' | 'info' | 'error';

export interface Toast {
  id: string;
  kind: ToastKind;
  message: string;
}

export type ToastListener = (toasts: readonly Toast[]) => void;

const MAX_TOASTS = 4;
export const TOAST_LIFETIME_MS = 3600;

let toasts: Toast[] = [];
const listeners = new Set<ToastListener>();
const timers = new Map<string, ReturnType<typeof setTimeout>>();

function newToastId(): string {
  let suffix = '';
  while (suffix.length < 5) suffix += Math.floor(Math.random() * 36).toString(36);
  return `${Date.now().toString(36)}-${suffix}`;
}

function publish(): void {
  for (const listener of [...listeners]) listener(toasts);
}

function cancelTimer(id: string): void {
  const timer = timers.get(id);
  if (timer !== undefined) {
    clearTimeout(timer);
    timers.delete(id);
  }
}

function show(kind: ToastKind, message: string): void {
  const item: Toast = { id: newToastId(), kind, message };
  const next = [...toasts, item];
  while (next.length > MAX_TOASTS) {
    const oldest = next.shift()!;
    cancelTimer(oldest.id);
  }
  toasts = next;
  publish();
  timers.set(
    item.id,
    setTimeout(() => dismiss(item.id), TOAST_LIFETIME_MS),
  );
}

function dismiss(id: string): void {
  cancelTimer(id);
  const next = toasts.filter((item) => item.id !== id);
  if (next.length === toasts.length) return;
  toasts = next;
  publish();
}

/** Calls the listener at once with the current list and after every change. */
function subscribe(listener: ToastListener): () => void {
  listeners.add(listener);
  listener(toasts);
  return () => {
    listeners.delete(listener);
  };
}

export const toast = {
  success: (message: string): void => show('success', message),
  info: (message: string): void => show('info', message),
  error: (message: string): void => show('error', message),
  subscribe,
  dismiss,
};
