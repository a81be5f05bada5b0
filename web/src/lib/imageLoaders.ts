// `imageCache`: the page's one way to fetch images of Drive items and local files as data URLs.
// It lets at most 6 thumbnail and local-preview commands run at once (the rest wait in request
// order), keeps recent answers in four bounded in-memory caches, makes concurrent requests for one
// key share a single command (a Drive item's only within one sign-in session: the back end refuses
// an ended session's, and a later session must not get that refusal), and reduces local
// thumbnails to small JPEGs inside the page. A
// request still waiting for its turn is dropped once every caller sharing it gave up (a card
// scrolled past), so a fast scroll leaves no queue in front of the cards in view. `api` exposes
// the four loaders; `evictDriveImages` is called by `api` after Drive items are deleted.
import { invoke } from './bridge';
import type { DriveFile } from './types';

export const MAX_IMAGE_SLOTS = 6;

export const CACHE_BOUNDS = {
  driveThumbnails: 400,
  drivePreviews: 32,
  localPreviews: 24,
  localThumbnails: 300,
} as const;

/** A local thumbnail's longer side, in pixels, and its JPEG quality. */
export const THUMBNAIL_MAX_SIDE = 360;
export const THUMBNAIL_JPEG_QUALITY = 0.76;

// ---- Limiter ----

let activeSlots = 0;
const slotWaiters: Array<() => void> = [];

/** The error of a load given up before it ran. */
export class ImageLoadAbandoned extends Error {
  constructor() {
    super('image load abandoned');
  }
}

/** A slot, after the earlier waiters; rejects with `ImageLoadAbandoned` if `gaveUp` fires first. */
function acquireSlot(gaveUp: AbortSignal): Promise<void> {
  if (activeSlots < MAX_IMAGE_SLOTS) {
    activeSlots += 1;
    return Promise.resolve();
  }
  return new Promise((resolve, reject) => {
    const waiter = () => {
      gaveUp.removeEventListener('abort', leave);
      activeSlots += 1;
      resolve();
    };
    const leave = () => {
      const at = slotWaiters.indexOf(waiter);
      if (at >= 0) slotWaiters.splice(at, 1);
      reject(new ImageLoadAbandoned());
    };
    slotWaiters.push(waiter);
    gaveUp.addEventListener('abort', leave, { once: true });
  });
}

function releaseSlot(): void {
  activeSlots = Math.max(0, activeSlots - 1);
  const next = slotWaiters.shift();
  if (next) next();
}

// ---- Caches ----

/**
 * One load and the callers sharing it: `interested` counts those that still want it (a caller
 * without a signal always does), `started` whether it got its slot.
 */
interface PendingLoad {
  promise: Promise<string>;
  interested: number;
  started: boolean;
  gaveUp: AbortController;
}

interface ImageStore {
  values: Map<string, string>;
  inFlight: Map<string, PendingLoad>;
  bound: number;
}

function store(bound: number): ImageStore {
  return { values: new Map(), inFlight: new Map(), bound };
}

const driveThumbnails = store(CACHE_BOUNDS.driveThumbnails);
const drivePreviews = store(CACHE_BOUNDS.drivePreviews);
const localPreviews = store(CACHE_BOUNDS.localPreviews);
const localThumbnails = store(CACHE_BOUNDS.localThumbnails);

/**
 * Inserts the key as the newest entry and drops the oldest beyond the bound. Reads never reorder
 * (Map.get), so the order is that of the last insertion.
 */
export function lruSet(cache: Map<string, string>, key: string, value: string, bound: number): void {
  cache.delete(key);
  cache.set(key, value);
  while (cache.size > bound) {
    const oldest = cache.keys().next();
    if (oldest.done) break;
    cache.delete(oldest.value);
  }
}

/**
 * Cached value, else the pending load shared under `shareKey` (the key unless told otherwise), else
 * a new load registered under it. A caller passing `signal` may give up; the load is dropped while
 * it waits for a slot once all its callers did (a caller without a signal never gives up). A load
 * already running finishes.
 */
function cachedLoad(
  target: ImageStore,
  key: string,
  limited: boolean,
  run: () => Promise<string>,
  signal?: AbortSignal,
  shareKey: string = key,
): Promise<string> {
  const hit = target.values.get(key);
  if (hit !== undefined) return Promise.resolve(hit);
  let pending = target.inFlight.get(shareKey);
  if (!pending) {
    const gaveUp = new AbortController();
    const entry: PendingLoad = { promise: Promise.resolve(''), interested: 0, started: false, gaveUp };
    entry.promise = (async () => {
      if (limited) await acquireSlot(gaveUp.signal);
      entry.started = true;
      try {
        const value = await run();
        lruSet(target.values, key, value, target.bound);
        return value;
      } finally {
        if (limited) releaseSlot();
        if (target.inFlight.get(shareKey) === entry) target.inFlight.delete(shareKey);
      }
    })();
    pending = entry;
    target.inFlight.set(shareKey, pending);
  }
  const shared = pending;
  if (!signal?.aborted) shared.interested += 1;
  if (signal && !signal.aborted) {
    signal.addEventListener(
      'abort',
      () => {
        shared.interested -= 1;
        if (shared.interested > 0 || shared.started) return;
        // Unlisted at once, so a caller arriving now starts a fresh load instead of joining this one.
        target.inFlight.delete(shareKey);
        shared.gaveUp.abort();
      },
      { once: true },
    );
  }
  return shared.promise;
}

/** With the sign-in session the item was listed in, when known: the back end refuses it once ended. */
function driveImageArgs(file: DriveFile, session: string | null): Record<string, unknown> {
  const args: Record<string, unknown> = {
    fileId: file.id,
    thumbnailLink: file.thumbnailLink ?? null,
    mimeType: file.mimeType,
    size: file.size,
  };
  if (session !== null) args.session = session;
  return args;
}

/** Loads of one Drive item are shared within its session only. */
function driveShareKey(file: DriveFile, session: string | null): string {
  return session === null ? file.id : `${session}|${file.id}`;
}

// ---- Loaders ----

export function getDriveThumbnail(file: DriveFile, signal?: AbortSignal, session: string | null = null): Promise<string> {
  return cachedLoad(
    driveThumbnails,
    file.id,
    true,
    () => invoke<string>('get_drive_thumbnail', driveImageArgs(file, session)),
    signal,
    driveShareKey(file, session),
  );
}

/** The user opens one preview at a time, so previews skip the limiter. */
export function getDriveImagePreview(file: DriveFile, session: string | null = null): Promise<string> {
  return cachedLoad(
    drivePreviews,
    file.id,
    false,
    () => invoke<string>('get_drive_image_preview', driveImageArgs(file, session)),
    undefined,
    driveShareKey(file, session),
  );
}

export function getLocalImagePreview(path: string): Promise<string> {
  return cachedLoad(localPreviews, path, true, () => invoke<string>('get_local_image_preview', { path }));
}

/**
 * A reduced JPEG of the local image. Reuses a preview already opened; a preview fetched here is
 * not kept, so a folder of large photos only holds the small thumbnails.
 */
export function getLocalImageThumbnail(path: string, signal?: AbortSignal): Promise<string> {
  return cachedLoad(
    localThumbnails,
    path,
    true,
    async () => {
      const source =
        localPreviews.values.get(path) ?? (await invoke<string>('get_local_image_preview', { path }));
      return downscaleDataUrl(source);
    },
    signal,
  );
}

/** Drops deleted Drive items from both Drive caches. */
export function evictDriveImages(ids: readonly string[]): void {
  for (const id of ids) {
    driveThumbnails.values.delete(id);
    drivePreviews.values.delete(id);
  }
}

/** Back to the page's start state (tests). */
export function resetImageCache(): void {
  activeSlots = 0;
  slotWaiters.length = 0;
  for (const target of [driveThumbnails, drivePreviews, localPreviews, localThumbnails]) {
    target.values.clear();
    target.inFlight.clear();
  }
}

/** What the four caches hold, oldest first (tests and diagnostics). */
export function cachedKeys(): Record<keyof typeof CACHE_BOUNDS, string[]> {
  return {
    driveThumbnails: [...driveThumbnails.values.keys()],
    drivePreviews: [...drivePreviews.values.keys()],
    localPreviews: [...localPreviews.values.keys()],
    localThumbnails: [...localThumbnails.values.keys()],
  };
}

// ---- In-page reduction of local thumbnails ----

/** The reduced size of a decoded image, or null when it is small enough to keep unchanged. */
export function thumbnailSize(width: number, height: number): { width: number; height: number } | null {
  const longer = Math.max(width, height, 1);
  if (longer <= THUMBNAIL_MAX_SIDE) return null;
  const scale = THUMBNAIL_MAX_SIDE / longer;
  return {
    width: Math.max(1, Math.round(width * scale)),
    height: Math.max(1, Math.round(height * scale)),
  };
}

function reduce(source: CanvasImageSource, width: number, height: number, input: string): string {
  const size = thumbnailSize(width, height);
  if (size === null) return input;
  const canvas = document.createElement('canvas');
  canvas.width = size.width;
  canvas.height = size.height;
  const context = canvas.getContext('2d');
  if (!context) return input;
  context.drawImage(source, 0, 0, size.width, size.height);
  const output = canvas.toDataURL('image/jpeg', THUMBNAIL_JPEG_QUALITY);
  return output.startsWith('data:image/jpeg') ? output : input;
}

function decodeWithImageElement(dataUrl: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.decoding = 'async';
    image.onload = () => resolve(image);
    image.onerror = () => reject(new Error('image decode failed'));
    image.src = dataUrl;
  });
}

/**
 * A JPEG of at most 360 px on the longer side, or the input unchanged (SVG, small images, and
 * anything the web view cannot decode or draw). Decoding goes through an image element: the
 * page's content policy allows data: images but not fetching data: URLs, so a fetch-then-bitmap
 * route would only fail first in the real window.
 */
export async function downscaleDataUrl(dataUrl: string): Promise<string> {
  // Only an image data URL can be drawn; anything else the back end answered is passed on.
  if (typeof dataUrl !== 'string' || !dataUrl.startsWith('data:') || dataUrl.startsWith('data:image/svg+xml')) {
    return dataUrl;
  }
  try {
    const image = await decodeWithImageElement(dataUrl);
    const width = image.naturalWidth || image.width;
    const height = image.naturalHeight || image.height;
    return reduce(image, width, height, dataUrl);
  } catch {
    return dataUrl;
  }
}

export const imageCache = {
  getDriveThumbnail,
  getDriveImagePreview,
  getLocalImagePreview,
  getLocalImageThumbnail,
  evictDriveImages,
  downscaleDataUrl,
  reset: resetImageCache,
};
