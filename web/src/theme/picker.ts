// The colour picker's behaviour without its view: the colour it shows for a given value, the
// quick swatches of each mode, what typing in the hex field means, and how pointer positions and
// arrow keys move saturation, value and hue. The `ColorPicker` component calls these.

import { clamp01, isValidHexColor, wrapHue, type ColorPickerMode, type Hsv } from './color';

/** Shown whenever the picker's value is not a colour, in either mode. */
export const PICKER_FALLBACK_COLOR = '#eef4fb';

export const QUICK_SWATCHES: Readonly<Record<ColorPickerMode, readonly string[]>> = {
  background: [
    '#f5f5f7',
    '#eef5fc',
    '#eef8f3',
    '#f4f2fc',
    '#faf6f0',
    '#fcf2f5',
    '#141417',
    '#0f1724',
    '#0f1b17',
    '#161324',
    '#1c1814',
    '#0b1120',
  ],
  accent: [
    '#0066d6',
    '#0369a1',
    '#0f766e',
    '#047857',
    '#4f46e5',
    '#7e22ce',
    '#b45309',
    '#be123c',
    '#38bdf8',
    '#34d399',
    '#a5b4fc',
    '#fbbf24',
  ],
};

/** The colour the picker shows for its `value`: lower case when valid, else the fallback. */
export function pickerShownColor(value: unknown): string {
  return isValidHexColor(value) ? value.toLowerCase() : PICKER_FALLBACK_COLOR;
}

/** A swatch is pressed when it is the shown colour, whatever the case. */
export function isSwatchPressed(swatch: string, shown: string): boolean {
  return swatch.toLowerCase() === shown.toLowerCase();
}

export interface TypedHex {
  /** What the field shows now: trimmed, with a leading "#". */
  text: string;
  /** The colour to emit (lower case), or null while the text is not yet a colour. */
  color: string | null;
}

/** Interprets a keystroke's field text. */
export function readTypedHex(raw: string): TypedHex {
  const trimmed = raw.trim();
  const text = trimmed.startsWith('#') ? trimmed : `#${trimmed}`;
  return { text, color: isValidHexColor(text) ? text.toLowerCase() : null };
}

/** The field's text after it loses focus: kept when it is a colour, else the shown colour comes back. */
export function hexTextOnBlur(text: string, shown: string): string {
  return isValidHexColor(text) ? text : shown;
}

/** The part of an element's box the pointer maths needs (a `DOMRect` fits). */
export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

/** Saturation (left to right) and value (bottom to top) under a pointer on the pad. */
export function padPointToSv(x: number, y: number, box: Box): { s: number; v: number } {
  return {
    s: clamp01((x - box.left) / Math.max(1, box.width)),
    v: clamp01(1 - (y - box.top) / Math.max(1, box.height)),
  };
}

/** Hue under a pointer on the hue bar, 0 at the left edge to 360 at the right. */
export function barPointToHue(x: number, box: Box): number {
  return clamp01((x - box.left) / Math.max(1, box.width)) * 360;
}

/** The pad's arrow keys; null for any other key, so the caller leaves the event alone. */
export function stepPad(hsv: Hsv, key: string, shift: boolean): Hsv | null {
  const step = shift ? 0.08 : 0.03;
  switch (key) {
    case 'ArrowLeft':
      return { ...hsv, s: clamp01(hsv.s - step) };
    case 'ArrowRight':
      return { ...hsv, s: clamp01(hsv.s + step) };
    case 'ArrowDown':
      return { ...hsv, v: clamp01(hsv.v - step) };
    case 'ArrowUp':
      return { ...hsv, v: clamp01(hsv.v + step) };
    default:
      return null;
  }
}

/** The hue bar's left/right keys, wrapping around 360; null for any other key. */
export function stepHue(hue: number, key: string, shift: boolean): number | null {
  const step = shift ? 18 : 6;
  if (key === 'ArrowLeft') return wrapHue(hue - step);
  if (key === 'ArrowRight') return wrapHue(hue + step);
  return null;
}

/** The pad slider's spoken value, in whole percentages. */
export function padValueText(s: number, v: number): string {
  return `${Math.round(s * 100)}% bão hòa, ${Math.round(v * 100)}% sáng`;
}
