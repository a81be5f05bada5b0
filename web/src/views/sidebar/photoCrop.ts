// Pure logic of the sidebar photo: the stored framing (`SidebarPhotoMeta`) and how it is read, the
// frame sizes of the four size modes, the crop layout of the image inside the frame, zooming
// about the frame's centre, and the size uploads are scaled to. Used by `SidebarPhoto` and
// `PhotoCropDialog`; no React and no DOM here.

export type PhotoSizeMode = 'fill' | 'square' | 'portrait' | 'landscape';

export interface SidebarPhotoMeta {
  sizeMode: PhotoSizeMode;
  zoom: number;
  offsetX: number;
  offsetY: number;
}

export const DEFAULT_PHOTO_META: SidebarPhotoMeta = { sizeMode: 'fill', zoom: 1, offsetX: 0, offsetY: 0 };

export const FRAME_WIDTH = 240;
export const MIN_ZOOM = 1;
export const MAX_ZOOM = 4;
export const DEFAULT_FILL_RATIO = 0.72;
/** Uploads are scaled so their longer side is at most this. */
export const SOURCE_MAX_SIDE = 1024;
/** A GIF up to this size is kept as uploaded (animation included). */
export const GIF_KEEP_LIMIT = 2_500_000;

export interface SizeModeInfo {
  mode: PhotoSizeMode;
  label: string;
  /** Frame height in CSS px; null for "fill", which follows the card's free space. */
  frameHeight: number | null;
  /** The card's aspect ratio in the sidebar; null grows to the free height. */
  cardRatio: string | null;
}

export const SIZE_MODES: readonly SizeModeInfo[] = [
  { mode: 'fill', label: 'Tự giãn', frameHeight: null, cardRatio: null },
  { mode: 'square', label: 'Vuông 1:1', frameHeight: 240, cardRatio: '1 / 1' },
  { mode: 'portrait', label: 'Dọc 3:4', frameHeight: 320, cardRatio: '3 / 4' },
  { mode: 'landscape', label: 'Ngang 4:3', frameHeight: 180, cardRatio: '4 / 3' },
];

function isSizeMode(value: unknown): value is PhotoSizeMode {
  return SIZE_MODES.some((info) => info.mode === value);
}

function numberOr(value: unknown, fallback: number): number {
  return typeof value === 'number' && Number.isFinite(value) ? value : fallback;
}

/** The stored framing; absent or unreadable text gives the default, each bad field its default. */
export function parsePhotoMeta(text: string | null): SidebarPhotoMeta {
  if (text === null) return { ...DEFAULT_PHOTO_META };
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return { ...DEFAULT_PHOTO_META };
  }
  const record = value !== null && typeof value === 'object' ? (value as Record<string, unknown>) : {};
  return {
    sizeMode: isSizeMode(record.sizeMode) ? record.sizeMode : DEFAULT_PHOTO_META.sizeMode,
    zoom: numberOr(record.zoom, DEFAULT_PHOTO_META.zoom),
    offsetX: numberOr(record.offsetX, DEFAULT_PHOTO_META.offsetX),
    offsetY: numberOr(record.offsetY, DEFAULT_PHOTO_META.offsetY),
  };
}

function clamp(value: number, low: number, high: number): number {
  return Math.min(high, Math.max(low, value));
}

export function clampZoom(zoom: number): number {
  return clamp(zoom, MIN_ZOOM, MAX_ZOOM);
}

/** Frame height of the mode; "fill" follows the card's width-to-height ratio. */
export function frameHeightFor(mode: PhotoSizeMode, fillAspectRatio?: number | null): number {
  const fixed = SIZE_MODES.find((info) => info.mode === mode)?.frameHeight;
  if (fixed) return fixed;
  const ratio = clamp(fillAspectRatio ? fillAspectRatio : DEFAULT_FILL_RATIO, 0.5, 1.5);
  return Math.round(clamp(FRAME_WIDTH / ratio, 180, 360));
}

export interface CropLayout {
  frameHeight: number;
  /** Scale at which the image just covers the frame. */
  base: number;
  width: number;
  height: number;
  maxOffsetX: number;
  maxOffsetY: number;
  /** The stored offsets clamped to the maxima. */
  offsetX: number;
  offsetY: number;
  left: number;
  top: number;
  canPan: boolean;
}

export function cropLayout(
  naturalWidth: number,
  naturalHeight: number,
  frameHeight: number,
  zoom: number,
  offsetX: number,
  offsetY: number,
): CropLayout {
  const base = Math.max(FRAME_WIDTH / naturalWidth, frameHeight / naturalHeight);
  const width = naturalWidth * base * zoom;
  const height = naturalHeight * base * zoom;
  const maxOffsetX = Math.max(0, (width - FRAME_WIDTH) / 2);
  const maxOffsetY = Math.max(0, (height - frameHeight) / 2);
  // `|| 0` turns the -0 of a clamp to ±0 into a plain 0.
  const x = clamp(offsetX, -maxOffsetX, maxOffsetX) || 0;
  const y = clamp(offsetY, -maxOffsetY, maxOffsetY) || 0;
  return {
    frameHeight,
    base,
    width,
    height,
    maxOffsetX,
    maxOffsetY,
    offsetX: x,
    offsetY: y,
    left: (FRAME_WIDTH - width) / 2 + x,
    top: (frameHeight - height) / 2 + y,
    // Half a pixel of slack is rounding, not room to move.
    canPan: maxOffsetX > 0.5 || maxOffsetY > 0.5,
  };
}

export interface ZoomState {
  zoom: number;
  offsetX: number;
  offsetY: number;
}

/** Zoom to z (clamped, two decimals), scaling the offsets so the frame's centre stays on one image point. */
export function zoomTo(state: ZoomState, z: number): ZoomState {
  const next = Math.round(clampZoom(z) * 100) / 100;
  if (next === state.zoom) return state;
  const factor = next / state.zoom;
  return { zoom: next, offsetX: state.offsetX * factor, offsetY: state.offsetY * factor };
}

/** The size an upload is re-encoded at: longer side at most 1024, never enlarged. */
export function sourceSize(width: number, height: number): { width: number; height: number } {
  const scale = Math.min(1, SOURCE_MAX_SIDE / Math.max(width, height, 1));
  return { width: Math.max(1, Math.round(width * scale)), height: Math.max(1, Math.round(height * scale)) };
}

export interface CardBox {
  width: number;
  height: number;
}

/**
 * The width-to-height ratio the card would have in "fill" mode: its own box when it already
 * fills, else its box plus the spacer below it (and the gap between them).
 */
export function fillAspectRatio(card: CardBox | null, spacerHeight: number, fills: boolean): number {
  if (!card || card.width <= 0 || card.height <= 0) return DEFAULT_FILL_RATIO;
  if (fills) return card.width / card.height;
  const height = card.height + (spacerHeight > 0 ? spacerHeight + 16 : 0);
  return height === 0 ? DEFAULT_FILL_RATIO : card.width / height;
}
