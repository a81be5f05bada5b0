// The local pane's listing and when it reloads: `load` asks `list_local_files` for one folder and
// applies only the newest answer (a request counter), falls back once to the home folder when a
// requested folder fails, and remembers the folder of the last successful load. The hook also
// runs the background refresh (tab shown, window focus, document visible, an interval, finished
// downloads, zip jobs that kept a copy here), which is silent: it never shows a failure, keeps
// the screen when nothing changed and never runs while the host is busy, the page is hidden or a
// dialog is open. LocalBrowser.tsx is its only user.
import { useCallback, useEffect, useRef, useState, type Dispatch, type SetStateAction } from 'react';
import { api } from '../../lib/api';
import { errorText } from '../../lib/bridge';
import { useBackendEvent } from '../../lib/events';
import { readStorage, STORAGE_KEYS, writeStorage } from '../../lib/storage';
import type { LocalListing } from '../../lib/types';
import { pruneSelection, sameLocalListing } from './localModel';

export const SILENT_REFRESH_INTERVAL_MS = 5000;
export const SILENT_REFRESH_THROTTLE_MS = 2000;
export const TAB_SHOWN_REFRESH_DELAY_MS = 150;
export const DOWNLOAD_RELOAD_DELAY_MS = 600;

export interface LoadOptions {
  silent?: boolean;
  /** The show-hidden setting to list with; the current one when absent. */
  showHidden?: boolean;
}

export interface LocalListingOptions {
  showHidden: boolean;
  isActive: boolean;
  busy: boolean;
  onCurrentPathChange: (path: string) => void;
}

export interface LocalListingState {
  listing: LocalListing | null;
  currentPath: string;
  loading: boolean;
  error: string | null;
  setError: Dispatch<SetStateAction<string | null>>;
  selection: ReadonlySet<string>;
  setSelection: Dispatch<SetStateAction<ReadonlySet<string>>>;
  /** Lists `path` (the home folder when empty or null). */
  load: (path: string | null, options?: LoadOptions) => Promise<void>;
}

const EMPTY_SELECTION: ReadonlySet<string> = new Set();


function anyDialogOpen(): boolean {
  return document.querySelector('dialog[open]') !== null;
}

export function useLocalListing({
  showHidden,
  isActive,
  busy,
  onCurrentPathChange,
}: LocalListingOptions): LocalListingState {
  const [listing, setListing] = useState<LocalListing | null>(null);
  const [currentPath, setCurrentPath] = useState(() => readStorage(STORAGE_KEYS.localPath, ''));
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [selection, setSelection] = useState<ReadonlySet<string>>(EMPTY_SELECTION);

  // Timers and event handlers read the newest values through these.
  const requestRef = useRef(0);
  const lastSilentRef = useRef(0);
  const listingRef = useRef<LocalListing | null>(null);
  const currentPathRef = useRef(currentPath);
  const showHiddenRef = useRef(showHidden);
  const busyRef = useRef(busy);
  const activeRef = useRef(isActive);
  const notifyRef = useRef(onCurrentPathChange);
  currentPathRef.current = currentPath;
  showHiddenRef.current = showHidden;
  busyRef.current = busy;
  activeRef.current = isActive;
  notifyRef.current = onCurrentPathChange;

  const show = useCallback((answer: LocalListing) => {
    listingRef.current = answer;
    currentPathRef.current = answer.currentPath;
    setListing(answer);
    setCurrentPath(answer.currentPath);
  }, []);

  const visibleLoadRef = useRef(false);
  const load = useCallback(
    async (path: string | null, options: LoadOptions = {}) => {
      const silent = options.silent ?? false;
      // A silent load would overtake the visible one in flight and show the old folder instead:
      // the window regains focus exactly when the native folder picker closes.
      if (silent && visibleLoadRef.current) return;
      const hidden = options.showHidden ?? showHiddenRef.current;
      const requested = path !== null && path !== '' ? path : null;
      requestRef.current += 1;
      const id = requestRef.current;
      const stale = () => id !== requestRef.current;
      if (!silent) {
        visibleLoadRef.current = true;
        setLoading(true);
        setError(null);
      }
      try {
        const answer = await api.listLocalFiles(requested, hidden);
        if (stale()) return;
        if (silent) {
          const shown = listingRef.current;
          if (shown && shown.currentPath === answer.currentPath && sameLocalListing(shown.entries, answer.entries)) {
            return;
          }
          show(answer);
          setSelection((previous) => pruneSelection(previous, answer.entries));
          notifyRef.current(answer.currentPath);
          return;
        }
        show(answer);
        setSelection(EMPTY_SELECTION);
        notifyRef.current(answer.currentPath);
        writeStorage(STORAGE_KEYS.localPath, answer.currentPath);
      } catch (reason) {
        if (stale() || silent) return;
        if (requested !== null) {
          // A folder that vanished leads home without a message and without storing home.
          try {
            const home = await api.listLocalFiles(null, hidden);
            if (stale()) return;
            show(home);
            setSelection(EMPTY_SELECTION);
            notifyRef.current(home.currentPath);
            return;
          } catch {
            // Home failed as well: the first failure is the one shown.
          }
        }
        if (!stale()) setError(errorText(reason));
      } finally {
        if (!silent && !stale()) {
          visibleLoadRef.current = false;
          setLoading(false);
        }
      }
    },
    [show],
  );

  const silentRefresh = useCallback(() => {
    if (busyRef.current || document.hidden || anyDialogOpen()) return;
    const now = Date.now();
    if (now - lastSilentRef.current < SILENT_REFRESH_THROTTLE_MS) return;
    lastSilentRef.current = now;
    void load(currentPathRef.current || null, { silent: true });
  }, [load]);

  // Mount and every change of show hidden: a visible load with the new setting.
  useEffect(() => {
    void load(currentPathRef.current || null, { showHidden });
  }, [load, showHidden]);

  // The tab coming into view refreshes shortly after; leaving it first cancels that.
  const wasActiveRef = useRef(isActive);
  useEffect(() => {
    const becameActive = isActive && !wasActiveRef.current;
    wasActiveRef.current = isActive;
    if (!becameActive) return;
    const timer = window.setTimeout(silentRefresh, TAB_SHOWN_REFRESH_DELAY_MS);
    return () => window.clearTimeout(timer);
  }, [isActive, silentRefresh]);

  useEffect(() => {
    if (!isActive) return;
    const onFocus = () => silentRefresh();
    const onVisibility = () => {
      if (!document.hidden) silentRefresh();
    };
    const interval = window.setInterval(silentRefresh, SILENT_REFRESH_INTERVAL_MS);
    window.addEventListener('focus', onFocus);
    document.addEventListener('visibilitychange', onVisibility);
    return () => {
      window.clearInterval(interval);
      window.removeEventListener('focus', onFocus);
      document.removeEventListener('visibilitychange', onVisibility);
    };
  }, [isActive, silentRefresh]);

  // Finished downloads reload once per burst, whichever folder received them.
  const downloadTimerRef = useRef<number | null>(null);
  useBackendEvent('transfer:update', ({ payload }) => {
    if (payload.direction !== 'download' || payload.status !== 'completed') return;
    if (downloadTimerRef.current !== null) window.clearTimeout(downloadTimerRef.current);
    downloadTimerRef.current = window.setTimeout(() => {
      downloadTimerRef.current = null;
      lastSilentRef.current = Date.now();
      void load(currentPathRef.current || null, { silent: true });
    }, DOWNLOAD_RELOAD_DELAY_MS);
  });
  useEffect(
    () => () => {
      if (downloadTimerRef.current !== null) window.clearTimeout(downloadTimerRef.current);
    },
    [],
  );

  useBackendEvent('zip:progress', ({ payload }) => {
    if (payload.status !== 'completed' || !payload.keepLocalCopy) return;
    if (payload.localDir !== currentPathRef.current) return;
    void load(currentPathRef.current || null);
  });

  // Answers arriving after unmount change nothing.
  useEffect(
    () => () => {
      requestRef.current += 1;
    },
    [],
  );

  return { listing, currentPath, loading, error, setError, selection, setSelection, load };
}
