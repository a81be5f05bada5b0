import { describe, expect, it } from 'vitest';
import {
  contrastPillText,
  hexToHsv,
  hsvToHex,
  isValidHexColor,
  normalizeHexColor,
  relativeLuminance,
} from '../src/theme/color';
import {
  barPointToHue,
  hexTextOnBlur,
  isSwatchPressed,
  padPointToSv,
  padValueText,
  pickerShownColor,
  QUICK_SWATCHES,
  readTypedHex,
  stepHue,
  stepPad,
} from '../src/theme/picker';

describe('colour validity', () => {
  it.each([
    ['#0369a1', true],
    ['#0369A1', true],
    ['#ABCDEF', true],
    ['0369a1', false],
    ['#03', false],
    ['#0369a1f', false],
    ['#0369ag', false],
    [' #0369a1', false],
    ['#0369a1 ', false],
    ['#fff', false],
    ['', false],
  ])('%j -> %s', (text, valid) => {
    expect(isValidHexColor(text)).toBe(valid);
  });

  it('normalises to lower case, and a non-colour to the fallback', () => {
    expect(normalizeHexColor('#0369A1', '#eef4fb')).toBe('#0369a1');
    expect(normalizeHexColor('#GGGGGG', '#eef4fb')).toBe('#eef4fb');
    expect(normalizeHexColor(null, '#eef4fb')).toBe('#eef4fb');
  });
});

describe('relative luminance', () => {
  it.each([
    ['#000000', 0],
    ['#ffffff', 1],
    ['#FFFFFF', 1],
    ['#808080', 0.2158605],
    ['#fbbf24', 0.5789821],
    ['#141417', 0.0071090],
    ['#0369a1', 0.1269572],
    ['#eef4fb', 0.8984354],
    // Channel 10 is below the 0.03928 knee (linear part), 11 above it (power part).
    ['#0a0a0a', 0.0030353],
    ['#0b0b0b', 0.0033465],
    // Each primary weighs by its own coefficient.
    ['#ff0000', 0.2126],
    ['#00ff00', 0.7152],
    ['#0000ff', 0.0722],
  ])('%s -> %f', (color, luminance) => {
    expect(relativeLuminance(color)).toBeCloseTo(luminance, 6);
  });

  it.each(['', '#fff', 'red', '#12345g', '0369a1'])('invalid %j counts as 0.5', (color) => {
    expect(relativeLuminance(color)).toBe(0.5);
  });
});

describe('HSV to hex', () => {
  it.each([
    [0, 1, 1, '#ff0000'],
    [60, 1, 1, '#ffff00'],
    [120, 1, 1, '#00ff00'],
    [180, 1, 1, '#00ffff'],
    [240, 1, 1, '#0000ff'],
    [300, 1, 1, '#ff00ff'],
    [330, 0.8, 0.6, '#991f5c'],
    [90, 0.6, 0.4, '#476629'],
    [0, 0, 1, '#ffffff'],
    [123, 0.7, 0, '#000000'],
    [45, 0, 0.5019607843137255, '#808080'],
    // Hue wraps in both directions.
    [360, 1, 1, '#ff0000'],
    [420, 1, 1, '#ffff00'],
    [-120, 1, 1, '#0000ff'],
    [-30, 0.8, 0.6, '#991f5c'],
    [1050, 0.8, 0.6, '#991f5c'],
    // Saturation and value are clamped.
    [0, 2, 1, '#ff0000'],
    [0, -1, 1, '#ffffff'],
    [240, 1, 5, '#0000ff'],
    [240, 1, -0.5, '#000000'],
  ])('(%f, %f, %f) -> %s', (h, s, v, hex) => {
    expect(hsvToHex(h, s, v)).toBe(hex);
  });
});

describe('hex to HSV', () => {
  it.each([
    ['#0369a1', 201.2658228, 0.9813665, 0.6313725],
    ['#0369A1', 201.2658228, 0.9813665, 0.6313725],
    // Red is largest and blue exceeds green: the hue comes out negative and gets 360 added.
    ['#ff0080', 329.8823529, 1, 1],
    ['#fbbf24', 43.255814, 0.8565737, 0.9843137],
    ['#141417', 240, 0.1304348, 0.0901961],
    ['#00ff00', 120, 1, 1],
    ['#808080', 0, 0, 0.5019608],
    ['#000000', 0, 0, 0],
  ])('%s -> (%f, %f, %f)', (color, h, s, v) => {
    const hsv = hexToHsv(color);
    expect(hsv.h).toBeCloseTo(h, 5);
    expect(hsv.s).toBeCloseTo(s, 6);
    expect(hsv.v).toBeCloseTo(v, 6);
  });

  it.each(['', '#03', 'zzzzzz', '#0369a1 '])('invalid %j gives hue 210, saturation 0.5, value 0.9', (text) => {
    expect(hexToHsv(text)).toEqual({ h: 210, s: 0.5, v: 0.9 });
  });

  it.each([
    '#0369a1',
    '#fbbf24',
    '#141417',
    '#eef4fb',
    '#ff0080',
    '#010203',
    '#fefefe',
    '#7f7f80',
    ...QUICK_SWATCHES.background,
    ...QUICK_SWATCHES.accent,
  ])('%s survives a round trip through HSV', (color) => {
    const { h, s, v } = hexToHsv(color);
    expect(hsvToHex(h, s, v)).toBe(color);
  });
});

describe('contrast pill', () => {
  it.each([
    ['#141417', 'background', 'Nền tối • Chữ trắng'],
    ['#9f9f9f', 'background', 'Nền tối • Chữ trắng'],
    ['#a0a0a0', 'background', 'Nền sáng • Chữ đen'],
    ['#eef4fb', 'background', 'Nền sáng • Chữ đen'],
    ['#0369a1', 'accent', 'Nút chữ trắng'],
    ['#999999', 'accent', 'Nút chữ trắng'],
    ['#9a9a9a', 'accent', 'Nút chữ đen'],
    ['#22c55e', 'accent', 'Nút chữ đen'],
    ['#fbbf24', 'accent', 'Nút chữ đen'],
    // An invalid colour counts as luminance 0.5.
    ['nope', 'background', 'Nền sáng • Chữ đen'],
    ['nope', 'accent', 'Nút chữ đen'],
  ] as const)('%s in %s mode -> %s', (color, mode, text) => {
    expect(contrastPillText(color, mode)).toBe(text);
  });
});

describe('picker: shown colour and swatches', () => {
  it.each([
    ['#0369A1', '#0369a1'],
    ['#141417', '#141417'],
    ['#03', '#eef4fb'],
    ['', '#eef4fb'],
    [undefined, '#eef4fb'],
  ])('value %j shows %s', (value, shown) => {
    expect(pickerShownColor(value)).toBe(shown);
  });

  it('marks a swatch pressed ignoring case', () => {
    expect(isSwatchPressed('#FBBF24', '#fbbf24')).toBe(true);
    expect(isSwatchPressed('#fbbf24', '#fbbf25')).toBe(false);
  });
});

describe('picker: typing in the hex field', () => {
  it.each([
    ['0369A1', '#0369A1', '#0369a1'],
    ['#0369a1', '#0369a1', '#0369a1'],
    ['  fbbf24 ', '#fbbf24', '#fbbf24'],
    ['#03', '#03', null],
    ['', '#', null],
    ['#0369a1x', '#0369a1x', null],
  ])('%j shows %j and emits %j', (raw, text, color) => {
    expect(readTypedHex(raw)).toEqual({ text, color });
  });

  it('restores the shown colour on leaving a field that holds no colour', () => {
    expect(hexTextOnBlur('#03', '#0369a1')).toBe('#0369a1');
    expect(hexTextOnBlur('#0369A1', '#0369a1')).toBe('#0369A1');
  });
});

describe('picker: pad and hue bar', () => {
  const box = { left: 100, top: 50, width: 200, height: 100 };

  it.each([
    [100, 50, 0, 1],
    [300, 150, 1, 0],
    [200, 75, 0.5, 0.75],
    // Outside the box clamps.
    [0, 0, 0, 1],
    [999, 999, 1, 0],
  ])('pad point (%f, %f) -> s %f, v %f', (x, y, s, v) => {
    expect(padPointToSv(x, y, box)).toEqual({ s, v });
  });

  it('survives a box of no size', () => {
    expect(padPointToSv(10, 10, { left: 10, top: 10, width: 0, height: 0 })).toEqual({ s: 0, v: 1 });
    expect(barPointToHue(11, { left: 10, top: 0, width: 0, height: 0 })).toBe(360);
  });

  it.each([
    [100, 0],
    [150, 90],
    [300, 360],
    [50, 0],
    [400, 360],
  ])('hue bar at x %f -> %f', (x, hue) => {
    expect(barPointToHue(x, box)).toBe(hue);
  });

  it.each([
    ['ArrowRight', false, { h: 10, s: 0.53, v: 0.5 }],
    ['ArrowLeft', true, { h: 10, s: 0.42, v: 0.5 }],
    ['ArrowUp', false, { h: 10, s: 0.5, v: 0.53 }],
    ['ArrowDown', true, { h: 10, s: 0.5, v: 0.42 }],
  ])('pad key %s (shift %s)', (key, shift, next) => {
    const got = stepPad({ h: 10, s: 0.5, v: 0.5 }, key, shift);
    expect(got?.h).toBe(next.h);
    expect(got?.s).toBeCloseTo(next.s, 10);
    expect(got?.v).toBeCloseTo(next.v, 10);
  });

  it('clamps pad keys at the edges and ignores other keys', () => {
    expect(stepPad({ h: 0, s: 0.98, v: 0.01 }, 'ArrowRight', true)).toEqual({ h: 0, s: 1, v: 0.01 });
    expect(stepPad({ h: 0, s: 0.98, v: 0.01 }, 'ArrowDown', false)).toEqual({ h: 0, s: 0.98, v: 0 });
    expect(stepPad({ h: 0, s: 0.5, v: 0.5 }, 'Enter', false)).toBeNull();
  });

  it.each([
    [100, 'ArrowRight', false, 106],
    [100, 'ArrowLeft', true, 82],
    [357, 'ArrowRight', false, 3],
    [2, 'ArrowLeft', false, 356],
    [350, 'ArrowRight', true, 8],
    [0, 'ArrowLeft', true, 342],
  ])('hue %f, key %s (shift %s) -> %f', (hue, key, shift, next) => {
    expect(stepHue(hue, key, shift)).toBe(next);
  });

  it('ignores other keys on the hue bar', () => {
    expect(stepHue(100, 'ArrowUp', false)).toBeNull();
  });

  it.each([
    [0.5, 0.75, '50% bão hòa, 75% sáng'],
    [0.981, 0.004, '98% bão hòa, 0% sáng'],
    [1, 1, '100% bão hòa, 100% sáng'],
  ])('pad value text for %f, %f', (s, v, text) => {
    expect(padValueText(s, v)).toBe(text);
  });
});
