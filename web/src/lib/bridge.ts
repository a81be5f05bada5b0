// The page's link to the desktop shell. Commands go out through WebKit's script message handler
// "zephlane" as JSON text {"cmd", "args"} and come back as {"ok": value} or {"error": text};
// events come in through window.__ZEPHLANE_DISPATCH__({event, payload}), which the shell calls
// once the page has said it is ready. A large answer also carries a "tag"; the value is kept, and
// the same message sent again names it as "known", so that an unchanged answer (a silent refresh
// of a big folder) comes back as {"same": tag} instead of megabytes of text. Everything else in
// the page reaches the shell through `invoke` and `listen` here (the views through `api`,
// events.ts and the shell helpers below).

export interface EventEnvelope<T = unknown> {
  event: string;
  payload: T;
}

export type EventHandler<T = unknown> = (envelope: EventEnvelope<T>) => void;
export type Unlisten = () => void;

interface NativeHandler {
  postMessage(text: string): Promise<unknown> | unknown;
}

interface PageBridge {
  invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T>;
  listen<T = unknown>(event: string, handler: EventHandler<T>): Promise<Unlisten>;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { zephlane?: NativeHandler } };
    __ZEPHLANE_DISPATCH__?: (envelope: unknown) => void;
    __ZEPHLANE__?: PageBridge;
  }
}

export const NO_BRIDGE_MESSAGE = 'Không kết nối được với ứng dụng: trang không chạy trong cửa sổ Zephlane.';
const BAD_REPLY_MESSAGE = 'Ứng dụng trả lời không đúng định dạng';

/** A rejection as text: the back end rejects with its message; anything else is stringified. */
export function errorText(reason: unknown): string {
  if (typeof reason === 'string') return reason;
  if (reason instanceof Error) return reason.message;
  return String(reason);
}

interface KeptAnswer {
  tag: string;
  value: unknown;
}

/** Tagged answers kept, by message text; the oldest goes first. */
const KEPT_ANSWERS = 4;
const keptAnswers = new Map<string, KeptAnswer>();

/** Forgets the kept answers (tests). */
export function resetKeptAnswers(): void {
  keptAnswers.clear();
}

function badReply(reply: unknown): string {
  return `${BAD_REPLY_MESSAGE}: ${typeof reply === 'string' ? reply.slice(0, 200) : String(reply)}`;
}

/** `kept` is the answer the message named as known, if any. */
function readReply<T>(reply: unknown, message: string, kept: KeptAnswer | undefined): T {
  let parsed: unknown = reply;
  if (typeof reply === 'string') {
    try {
      parsed = JSON.parse(reply);
    } catch {
      throw badReply(reply);
    }
  }
  if (parsed !== null && typeof parsed === 'object' && !Array.isArray(parsed)) {
    const record = parsed as Record<string, unknown>;
    if (Object.prototype.hasOwnProperty.call(record, 'error')) throw errorText(record.error);
    if (Object.prototype.hasOwnProperty.call(record, 'same')) {
      if (!kept || record.same !== kept.tag) throw badReply(reply);
      return kept.value as T;
    }
    if (Object.prototype.hasOwnProperty.call(record, 'ok')) {
      const value = record.ok ?? null;
      keptAnswers.delete(message);
      if (typeof record.tag === 'string') {
        keptAnswers.set(message, { tag: record.tag, value });
        if (keptAnswers.size > KEPT_ANSWERS) keptAnswers.delete(keptAnswers.keys().next().value as string);
      }
      return value as T;
    }
  }
  throw badReply(reply);
}

/**
 * Sends one command and answers its value; rejects with the display text of the failure (always
 * a string, shown unchanged by the views). A kept answer is handed to every caller of its
 * message: answers are read, never changed in place.
 */
export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const handler = window.webkit?.messageHandlers?.zephlane;
  if (!handler || typeof handler.postMessage !== 'function') return Promise.reject(NO_BRIDGE_MESSAGE);
  const message = JSON.stringify({ cmd, args });
  const kept = keptAnswers.get(message);
  let sent: unknown;
  try {
    sent = handler.postMessage(kept ? JSON.stringify({ cmd, args, known: kept.tag }) : message);
  } catch (reason) {
    return Promise.reject(errorText(reason));
  }
  return Promise.resolve(sent).then(
    (reply) => readReply<T>(reply, message, kept),
    (reason) => Promise.reject(errorText(reason)),
  );
}

const listeners = new Map<string, Set<EventHandler>>();

/** Follows one event; the answer removes the handler (calling it twice is harmless). */
export function listen<T = unknown>(event: string, handler: EventHandler<T>): Promise<Unlisten> {
  const entry = handler as EventHandler;
  let set = listeners.get(event);
  if (!set) {
    set = new Set();
    listeners.set(event, set);
  }
  set.add(entry);
  const unlisten = () => {
    const current = listeners.get(event);
    if (!current) return;
    current.delete(entry);
    if (current.size === 0) listeners.delete(event);
  };
  return Promise.resolve(unlisten);
}

/** Hands one event from the shell to every handler of its name; a failing handler spoils no other. */
export function deliverEvent(envelope: unknown): void {
  let value = envelope;
  if (typeof value === 'string') {
    try {
      value = JSON.parse(value);
    } catch {
      console.error('Sự kiện không đúng định dạng', envelope);
      return;
    }
  }
  if (value === null || typeof value !== 'object') return;
  const { event, payload } = value as { event?: unknown; payload?: unknown };
  if (typeof event !== 'string') return;
  const set = listeners.get(event);
  if (!set) return;
  // A copy, so handlers may unlisten (or listen) while the event is being handed out.
  for (const handler of [...set]) {
    try {
      handler({ event, payload: payload ?? null });
    } catch (error) {
      console.error(`Lỗi khi xử lý sự kiện ${event}`, error);
    }
  }
}

let pageReady: Promise<void> | null = null;

/**
 * Tells the shell that the page is mounted and listening, so it delivers the events it held
 * back. Sent once per page load; a failure is only logged (there is no shell to tell).
 */
export function markPageReady(): Promise<void> {
  if (!pageReady) {
    pageReady = invoke('shell:page_ready', {}).then(
      () => undefined,
      (reason) => console.warn(reason),
    );
  }
  return pageReady;
}

export interface OpenDialogOptions {
  directory?: boolean;
  multiple?: boolean;
  title?: string;
  defaultPath?: string;
}

/** The native file chooser: null when cancelled, one path, or a list with `multiple`. */
export function openDialog(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return invoke('shell:dialog_open', { ...options });
}

/** Opens an http(s), mailto or tel address with the system's default handler. */
export function openUrl(url: string): Promise<null> {
  return invoke('shell:open_url', { url });
}

export function appVersion(): Promise<string> {
  return invoke('shell:app_version', {});
}

/** What the updater's check answers when a newer version exists; handed back to install it. */
export interface UpdateHandle {
  version: string;
  currentVersion: string;
  date: string | null;
  notes: string | null;
}

/** One report of the event "shell:update-progress" while an update downloads. */
export type UpdateProgress =
  | { kind: 'started'; total: number | null }
  | { kind: 'chunk'; bytes: number }
  | { kind: 'finished' };

export const UPDATE_PROGRESS_EVENT = 'shell:update-progress';

/** Asks the update host for a newer version: null when there is none. */
export function updaterCheck(): Promise<UpdateHandle | null> {
  return invoke('shell:updater_check', {});
}

/**
 * Downloads, verifies and installs the version the last check found; "shell:update-progress"
 * reports the download meanwhile (follow it before calling).
 */
export function updaterInstall(version: string): Promise<null> {
  return invoke('shell:updater_install', { version });
}

/** The name of the host updates come from. */
export function updaterHost(): Promise<string> {
  return invoke('shell:updater_host', {});
}

/** The window frame's theme; null follows the system. */
export function setWindowTheme(theme: 'light' | 'dark' | null): Promise<null> {
  return invoke('shell:set_theme', { theme });
}

/** Starts moving the window from the current pointer position (title bar drag regions). */
export function startDragging(): Promise<null> {
  return invoke('shell:start_dragging', {});
}

export function toggleMaximize(): Promise<null> {
  return invoke('shell:toggle_maximize', {});
}

export function restartApp(): Promise<null> {
  return invoke('shell:restart', {});
}

export function exitApp(code = 0): Promise<null> {
  return invoke('shell:exit', { code });
}

window.__ZEPHLANE_DISPATCH__ = deliverEvent;
window.__ZEPHLANE__ = { invoke, listen };
