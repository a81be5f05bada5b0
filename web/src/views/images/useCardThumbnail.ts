// The lazy-loading state shared by `DriveThumbnail` and `LocalThumbnail`: the card waits until it
// comes within 200 px of the viewport, then loads its image once; a change of `resetKey` starts
// over, and an answer for an earlier key or an unmounted card is dropped (a load still waiting for
// its turn is given up then). A Drive load refused because its sign-in session ended is no failure
// of the card: it keeps loading until the view of the next session replaces it.
import { useEffect, useRef, useState, type RefObject } from 'react';
import { isSessionEnded } from '../../lib/api';

export type ThumbnailStatus = 'idle' | 'loading' | 'ready' | 'error';

interface ThumbnailState {
  key: string;
  near: boolean;
  dataUrl: string | null;
  status: ThumbnailStatus;
}

export interface CardThumbnail {
  ref: RefObject<HTMLDivElement>;
  dataUrl: string | null;
  status: ThumbnailStatus;
  /** The image element failed to display the data. */
  onImageError: () => void;
}

const NEAR_MARGIN = '200px';

function fresh(key: string): ThumbnailState {
  return { key, near: false, dataUrl: null, status: 'idle' };
}

export function useCardThumbnail(
  resetKey: string,
  eligible: boolean,
  load: (signal: AbortSignal) => Promise<string>,
): CardThumbnail {
  const ref = useRef<HTMLDivElement>(null);
  const [state, setState] = useState<ThumbnailState>(() => fresh(resetKey));
  // A new key resets during render, so the old image never shows for the new item.
  const current = state.key === resetKey ? state : fresh(resetKey);
  if (current !== state) setState(current);
  const loadRef = useRef(load);
  loadRef.current = load;

  const { near } = current;

  useEffect(() => {
    if (!eligible || near) return;
    const markNear = () => setState((prev) => (prev.key === resetKey ? { ...prev, near: true } : prev));
    const element = ref.current;
    // Without intersection observation (test DOMs, old engines) every card counts as visible.
    if (typeof IntersectionObserver === 'undefined' || !element) {
      markNear();
      return;
    }
    const observer = new IntersectionObserver(
      (entries) => {
        if (entries.some((entry) => entry.isIntersecting)) {
          observer.disconnect();
          markNear();
        }
      },
      { rootMargin: NEAR_MARGIN },
    );
    observer.observe(element);
    return () => observer.disconnect();
  }, [resetKey, eligible, near]);

  useEffect(() => {
    if (!eligible || !near) return;
    let alive = true;
    // Leaving (scrolled past, another item) gives the load up if it is still waiting its turn.
    const leaving = new AbortController();
    setState((prev) => (prev.key === resetKey ? { ...prev, status: 'loading' } : prev));
    loadRef.current(leaving.signal).then(
      (dataUrl) => {
        if (alive) setState((prev) => (prev.key === resetKey ? { ...prev, dataUrl, status: 'ready' } : prev));
      },
      (reason: unknown) => {
        if (alive && !isSessionEnded(reason)) {
          setState((prev) => (prev.key === resetKey ? { ...prev, status: 'error' } : prev));
        }
      },
    );
    return () => {
      alive = false;
      leaving.abort();
    };
  }, [resetKey, eligible, near]);

  const onImageError = () => setState((prev) => (prev.key === resetKey ? { ...prev, status: 'error' } : prev));

  return { ref, dataUrl: current.dataUrl, status: current.status, onImageError };
}
