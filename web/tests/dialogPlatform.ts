// The bits of the web engine that jsdom lacks and the page's dialogs rely on: modal dialogs
// (showModal/close with the "close" event) and pointer events carrying coordinates. A stand-in
// for the platform, below our code, like nativeShell.ts is for the desktop shell.

export function installDialogPlatform(): void {
  const proto = HTMLDialogElement.prototype as HTMLDialogElement & Record<string, unknown>;
  if (typeof proto.showModal !== 'function') {
    proto.showModal = function showModal(this: HTMLDialogElement) {
      this.setAttribute('open', '');
    };
    proto.show = proto.showModal;
    proto.close = function close(this: HTMLDialogElement, value?: string) {
      if (!this.hasAttribute('open')) return;
      if (value !== undefined) this.returnValue = value;
      this.removeAttribute('open');
      this.dispatchEvent(new Event('close'));
    };
  }
  if (typeof (globalThis as { PointerEvent?: unknown }).PointerEvent === 'undefined') {
    class PointerEvent extends MouseEvent {}
    (globalThis as { PointerEvent?: unknown }).PointerEvent = PointerEvent;
  }
}
