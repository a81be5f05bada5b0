import { afterEach, describe, expect, it, vi } from 'vitest';
import { readJsonStorage, readStorage, STORAGE_KEYS, writeJsonStorage, writeStorage } from '../src/lib/storage';

afterEach(() => {
  vi.restoreAllMocks();
  window.localStorage.clear();
});

describe('local storage register', () => {
  it('has the twenty-two keys: "color-scheme" and twenty-one "zephlane-" ones, all distinct', () => {
    const keys = Object.values(STORAGE_KEYS);
    expect(keys).toHaveLength(22);
    expect(new Set(keys).size).toBe(22);
    expect(keys.filter((key) => !key.startsWith('zephlane-'))).toEqual(['color-scheme']);
  });
});

describe('guarded access', () => {
  it('reads what was written, and the default when nothing was', () => {
    expect(readStorage(STORAGE_KEYS.activeTab, 'transfers')).toBe('transfers');
    writeStorage(STORAGE_KEYS.activeTab, 'drive');
    expect(readStorage(STORAGE_KEYS.activeTab, 'transfers')).toBe('drive');
    writeStorage(STORAGE_KEYS.activeTab, null);
    expect(readStorage(STORAGE_KEYS.activeTab, null)).toBeNull();
  });

  it('gives the default when reading throws and drops a write that throws', () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new DOMException('denied', 'SecurityError');
    });
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    expect(readStorage(STORAGE_KEYS.splitRatio, '50')).toBe('50');
    expect(readJsonStorage(STORAGE_KEYS.driveCrumbs, [])).toEqual([]);
    expect(() => writeStorage(STORAGE_KEYS.splitRatio, '40')).not.toThrow();
    expect(() => writeJsonStorage(STORAGE_KEYS.driveCrumbs, [{ id: 'root' }])).not.toThrow();
  });

  it('reads JSON values back and falls back on text that is not JSON', () => {
    writeJsonStorage(STORAGE_KEYS.sharedCrumbs, [{ id: 'root', name: 'Drive của tôi' }]);
    expect(readJsonStorage(STORAGE_KEYS.sharedCrumbs, [])).toEqual([{ id: 'root', name: 'Drive của tôi' }]);
    writeStorage(STORAGE_KEYS.brandConfig, '{broken');
    expect(readJsonStorage(STORAGE_KEYS.brandConfig, null)).toBeNull();
  });
});
