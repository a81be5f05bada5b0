import { describe, expect, it } from 'vitest';
import {
  cropLayout,
  DEFAULT_PHOTO_META,
  fillAspectRatio,
  frameHeightFor,
  parsePhotoMeta,
  sourceSize,
  zoomTo,
  type PhotoSizeMode,
} from '../src/views/sidebar/photoCrop';

describe('crop layout', () => {
  it.each([
    // image, mode, fill ratio, zoom → frame height, displayed size, maximum offsets, can pan
    [[800, 600], 'square', undefined, 1, 240, [320, 240], [40, 0], true],
    [[1024, 1024], 'fill', 0.72, 1, 333, [333, 333], [46.5, 0], true],
    [[1024, 768], 'landscape', undefined, 1, 180, [240, 180], [0, 0], false],
    [[1024, 768], 'landscape', undefined, 1.5, 180, [360, 270], [60, 45], true],
  ] as const)('%j in %s', (natural, mode, ratio, zoom, frameHeight, displayed, maxima, canPan) => {
    const height = frameHeightFor(mode as PhotoSizeMode, ratio);
    expect(height).toBe(frameHeight);
    const layout = cropLayout(natural[0], natural[1], height, zoom, 0, 0);
    expect([layout.width, layout.height]).toEqual([expect.closeTo(displayed[0], 6), expect.closeTo(displayed[1], 6)]);
    expect([layout.maxOffsetX, layout.maxOffsetY]).toEqual([expect.closeTo(maxima[0], 6), expect.closeTo(maxima[1], 6)]);
    expect(layout.canPan).toBe(canPan);
  });

  it('clamps the stored offsets and places the image centred plus the offset', () => {
    const layout = cropLayout(800, 600, 240, 1, 55, -12);
    expect(layout.base).toBeCloseTo(0.4, 10);
    expect([layout.offsetX, layout.offsetY]).toEqual([40, 0]);
    expect([layout.left, layout.top]).toEqual([0, 0]);
    const left = cropLayout(800, 600, 240, 1, -15, 0);
    expect(left.left).toBe(-55);
  });
});

describe('frame height', () => {
  it.each([
    ['square', undefined, 240],
    ['portrait', undefined, 320],
    ['landscape', undefined, 180],
    ['fill', 2, 180],
    ['fill', 0.3, 360],
    ['fill', 0, 333],
    ['fill', undefined, 333],
    ['fill', 1, 240],
  ] as const)('%s at ratio %s', (mode, ratio, height) => {
    expect(frameHeightFor(mode, ratio)).toBe(height);
  });
});

describe('zoomTo', () => {
  it.each([
    [{ zoom: 1, offsetX: 10, offsetY: -6 }, 2, { zoom: 2, offsetX: 20, offsetY: -12 }],
    [{ zoom: 1, offsetX: 10, offsetY: 0 }, 4.5, { zoom: 4, offsetX: 40, offsetY: 0 }],
    [{ zoom: 2, offsetX: 10, offsetY: 0 }, 0.5, { zoom: 1, offsetX: 5, offsetY: 0 }],
    [{ zoom: 1.1, offsetX: 0, offsetY: 0 }, 1.1 - 0.1, { zoom: 1, offsetX: 0, offsetY: 0 }],
    [{ zoom: 1, offsetX: 0, offsetY: 0 }, 1.234, { zoom: 1.23, offsetX: 0, offsetY: 0 }],
  ])('%j to %s', (state, z, expected) => {
    const next = zoomTo(state, z);
    expect(next.zoom).toBe(expected.zoom);
    expect(next.offsetX).toBeCloseTo(expected.offsetX, 10);
    expect(next.offsetY).toBeCloseTo(expected.offsetY, 10);
  });

  it('keeps the same state when the clamped zoom does not change', () => {
    const state = { zoom: 4, offsetX: 3, offsetY: 1 };
    expect(zoomTo(state, 9)).toBe(state);
  });
});

describe('parsePhotoMeta', () => {
  it.each([
    ['absent', null, DEFAULT_PHOTO_META],
    ['not JSON', '{sizeMode: portrait', DEFAULT_PHOTO_META],
    ['JSON null', 'null', DEFAULT_PHOTO_META],
    ['complete', '{"sizeMode":"portrait","zoom":2.5,"offsetX":-12,"offsetY":4}', { sizeMode: 'portrait', zoom: 2.5, offsetX: -12, offsetY: 4 }],
    ['unknown mode', '{"sizeMode":"circle","zoom":2}', { sizeMode: 'fill', zoom: 2, offsetX: 0, offsetY: 0 }],
    ['numbers as text', '{"sizeMode":"square","zoom":"2","offsetX":"5","offsetY":null}', { sizeMode: 'square', zoom: 1, offsetX: 0, offsetY: 0 }],
    ['an array', '[1,2]', DEFAULT_PHOTO_META],
  ])('%s', (_case, text, expected) => {
    expect(parsePhotoMeta(text)).toEqual(expected);
  });
});

describe('sourceSize', () => {
  it.each([
    [4000, 3000, { width: 1024, height: 768 }],
    [500, 300, { width: 500, height: 300 }],
    [3000, 1, { width: 1024, height: 1 }],
    [1024, 1024, { width: 1024, height: 1024 }],
  ])('%i × %i', (width, height, expected) => {
    expect(sourceSize(width, height)).toEqual(expected);
  });
});

describe('fillAspectRatio', () => {
  it.each([
    ['no card', null, 0, true, 0.72],
    ['an empty box', { width: 0, height: 200 }, 0, true, 0.72],
    ['a filling card', { width: 218, height: 300 }, 50, true, 218 / 300],
    ['a fixed card with a spacer', { width: 218, height: 218 }, 100, false, 218 / 334],
    ['a fixed card without a spacer', { width: 218, height: 218 }, 0, false, 1],
  ])('%s', (_case, card, spacer, fills, expected) => {
    expect(fillAspectRatio(card, spacer, fills)).toBeCloseTo(expected, 10);
  });
});
