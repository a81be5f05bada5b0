// Colour arithmetic of the theme system: which texts count as colours, their WCAG relative
// luminance (what decides dark/light text over a custom background or accent), the HSV <-> hex
// conversions of the colour picker, and the picker's contrast pill text. Pure functions; the
// theme model and the picker component call them.

/** "#" and exactly six hexadecimal digits, either case. */
const HEX_COLOR = /^#[0-9a-fA-F]{6}$/;

export function isValidHexColor(text: unknown): text is string {
  return typeof text === 'string' && HEX_COLOR.test(text);
}

/** The colour in lower case when valid, else `fallback` unchanged. */
export function normalizeHexColor(text: unknown, fallback: string): string {
  return isValidHexColor(text) ? text.toLowerCase() : fallback;
}

function channels(color: string): [number, number, number] {
  return [1, 3, 5].map((at) => parseInt(color.slice(at, at + 2), 16)) as [number, number, number];
}

function linearize(channel: number): number {
  const value = channel / 255;
  return value <= 0.03928 ? value / 12.92 : ((value + 0.055) / 1.055) ** 2.4;
}

/** WCAG 2 relative luminance in 0..1; an invalid colour counts as 0.5 (neither dark nor light extreme). */
export function relativeLuminance(color: string): number {
  if (!isValidHexColor(color)) return 0.5;
  const [r, g, b] = channels(color);
  return 0.2126 * linearize(r) + 0.7152 * linearize(g) + 0.0722 * linearize(b);
}

export interface Hsv {
  /** Degrees, 0 <= h < 360. */
  h: number;
  /** 0..1 */
  s: number;
  /** 0..1 */
  v: number;
}

/** What an invalid text converts to: a soft blue, so the picker never starts blank. */
export const FALLBACK_HSV: Readonly<Hsv> = { h: 210, s: 0.5, v: 0.9 };

/** Clamps to 0..1; a non-number (e.g. a pointer maths NaN) counts as 0 rather than poisoning the colour. */
export function clamp01(value: number): number {
  if (Number.isNaN(value)) return 0;
  return Math.min(1, Math.max(0, value));
}

/** Brings any angle into 0..360 (so dragging or stepping past either end wraps around). */
export function wrapHue(hue: number): number {
  if (!Number.isFinite(hue)) return 0;
  return ((hue % 360) + 360) % 360;
}

function hexByte(unit: number): string {
  return Math.round(unit * 255)
    .toString(16)
    .padStart(2, '0');
}

/** Lower-case "#rrggbb" of an HSV triple; hue wraps, saturation and value are clamped. */
export function hsvToHex(hue: number, saturation: number, value: number): string {
  const h = wrapHue(hue);
  const s = clamp01(saturation);
  const v = clamp01(value);
  const chroma = v * s;
  const second = chroma * (1 - Math.abs(((h / 60) % 2) - 1));
  const offset = v - chroma;
  let rgb: [number, number, number];
  if (h < 60) rgb = [chroma, second, 0];
  else if (h < 120) rgb = [second, chroma, 0];
  else if (h < 180) rgb = [0, chroma, second];
  else if (h < 240) rgb = [0, second, chroma];
  else if (h < 300) rgb = [second, 0, chroma];
  else rgb = [chroma, 0, second];
  return `#${rgb.map((channel) => hexByte(channel + offset)).join('')}`;
}

/** HSV of a colour text; an invalid text gives `FALLBACK_HSV`. */
export function hexToHsv(color: string): Hsv {
  if (!isValidHexColor(color)) return { ...FALLBACK_HSV };
  const [r, g, b] = channels(color).map((channel) => channel / 255) as [number, number, number];
  const largest = Math.max(r, g, b);
  const smallest = Math.min(r, g, b);
  const spread = largest - smallest;
  let h = 0;
  if (spread !== 0) {
    if (largest === r) h = (60 * (g - b)) / spread;
    else if (largest === g) h = 60 * ((b - r) / spread + 2);
    else h = 60 * ((r - g) / spread + 4);
    if (h < 0) h += 360;
  }
  return { h, s: largest === 0 ? 0 : spread / largest, v: largest };
}

/** The two uses of the picker; they differ in swatches and in the contrast pill. */
export type ColorPickerMode = 'background' | 'accent';

/**
 * The picker's contrast hint. The accent threshold (0.32) is deliberately lower than the one that
 * actually switches `--accent-contrast` (0.42): the pill warns a little early.
 */
export function contrastPillText(color: string, mode: ColorPickerMode): string {
  const luminance = relativeLuminance(color);
  if (mode === 'background') return luminance < 0.35 ? 'Nền tối • Chữ trắng' : 'Nền sáng • Chữ đen';
  return luminance > 0.32 ? 'Nút chữ đen' : 'Nút chữ trắng';
}
