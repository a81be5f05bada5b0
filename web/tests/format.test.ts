import { describe, expect, it } from 'vitest';
import { formatBytes, formatDuration, formatSpeed, splitFileName, toFixedHalfUp } from '../src/lib/format';

describe('formatBytes', () => {
  it.each([
    [0, '0 B'],
    [-5, '0 B'],
    [Number.NaN, '0 B'],
    [Number.POSITIVE_INFINITY, '0 B'],
    [1, '1 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    // 1.25 KB exactly: a tie, rounded up (half-to-even would give 1.2).
    [1280, '1.3 KB'],
    [99 * 1024, '99.0 KB'],
    [100 * 1024, '100 KB'],
    [150 * 1024, '150 KB'],
    // 99.95.. KB is below 100, so it keeps its decimal even when it rounds up to 100.0.
    [102349, '100.0 KB'],
    [1024 ** 2 - 1, '1024 KB'],
    [1024 ** 2, '1.0 MB'],
    [1024 ** 3, '1.0 GB'],
    [5 * 1024 ** 4, '5.0 TB'],
    [2048 * 1024 ** 4, '2048 TB'],
  ])('%s bytes -> %s', (bytes, text) => {
    expect(formatBytes(bytes)).toBe(text);
  });
});

describe('formatSpeed', () => {
  it.each([
    [0, '0 MB/s'],
    [-1, '0 MB/s'],
    [Number.POSITIVE_INFINITY, '0 MB/s'],
    [Number.NaN, '0 MB/s'],
    [500, '0 KB/s'],
    [512, '1 KB/s'],
    [1000, '1 KB/s'],
    [1536, '2 KB/s'],
    // 2.5 KB/s is a tie: up, not to the even 2.
    [2560, '3 KB/s'],
    [1_048_575, '1024 KB/s'],
    [1_048_576, '1.00 MB/s'],
    // 1.125 MB/s is a tie at two decimals.
    [1_179_648, '1.13 MB/s'],
    [10.5 * 1024 * 1024, '10.50 MB/s'],
  ])('%s B/s -> %s', (bps, text) => {
    expect(formatSpeed(bps)).toBe(text);
  });
});

describe('formatDuration', () => {
  it.each([
    [null, '—'],
    [undefined, '—'],
    [Number.NaN, '—'],
    [Number.POSITIVE_INFINITY, '—'],
    [0, '0s'],
    [-3, '0s'],
    [59.7, '59s'],
    [61, '1m 1s'],
    [3600, '1h 0m'],
    [3661, '1h 1m'],
    [7200, '2h 0m'],
    [90061, '25h 1m'],
  ])('%s s -> %s', (seconds, text) => {
    expect(formatDuration(seconds)).toBe(text);
  });
});

describe('toFixedHalfUp rounds the exact binary value', () => {
  it.each([
    [0.5, 0, '1'],
    [2.5, 0, '3'],
    [0.125, 2, '0.13'],
    [1.25, 1, '1.3'],
    // Stored slightly below the tie: down.
    [1.005, 2, '1.00'],
    [1.45, 1, '1.4'],
    [0.15, 1, '0.1'],
    // Stored slightly above the tie: up.
    [8.345, 2, '8.35'],
    [0, 1, '0.0'],
    [0.04, 1, '0.0'],
    [0.05, 1, '0.1'],
    [123456789.987, 2, '123456789.99'],
    [2 ** 60, 0, '1152921504606846976'],
    [5e-324, 3, '0.000'],
  ])('%s with %s decimals -> %s', (value, digits, text) => {
    expect(toFixedHalfUp(value, digits)).toBe(text);
  });
});

describe('splitFileName', () => {
  it.each([
    ['report.pdf', 'report', '.pdf'],
    ['archive.tar.gz', 'archive.tar', '.gz'],
    ['README', 'README', ''],
    ['.bashrc', '.bashrc', ''],
    ['notes.', 'notes.', ''],
    ['.hidden.txt', '.hidden', '.txt'],
    ['a.b', 'a', '.b'],
    ['', '', ''],
    ['ảnh chụp.JPG', 'ảnh chụp', '.JPG'],
  ])('%j -> stem %j, ext %j', (name, stem, ext) => {
    expect(splitFileName(name)).toEqual({ stem, ext });
  });
});
