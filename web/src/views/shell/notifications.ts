// The system notification when the transfer queue has finished. Used by `App` after its toast.
// The permission is read before anything is asked: this web view answers a request with "denied"
// even when the permission is already granted.

export const QUEUE_FINISHED_TITLE = 'Zephlane — Hoàn tất truyền tải';
export const QUEUE_FINISHED_BODY = 'Tất cả tệp trong hàng đợi Upload / Download đã hoàn tất.';

function show(): void {
  try {
    new Notification(QUEUE_FINISHED_TITLE, { body: QUEUE_FINISHED_BODY });
  } catch {
    // A notification that cannot be shown is not worth telling the user about.
  }
}

export function notifyQueueFinished(): void {
  if (typeof window === 'undefined' || typeof window.Notification === 'undefined') return;
  const permission = Notification.permission;
  if (permission === 'granted') {
    show();
  } else if (permission === 'default') {
    Promise.resolve(Notification.requestPermission()).then(
      (answer) => {
        if (answer === 'granted') show();
      },
      () => undefined,
    );
  }
}
