import { afterEach, describe, expect, it, vi } from 'vitest';
import { STORAGE_KEYS } from '../src/lib/storage';
import {
  brandSubtitle,
  brandTitle,
  DEFAULT_BRAND_CONFIG,
  isDefaultBrandConfig,
  loadBrandConfig,
  saveBrandConfig,
  tabNav,
  tabSubtitle,
  tabTitle,
  withTabText,
  type BrandConfig,
} from '../src/views/sidebar/brand';

afterEach(() => {
  vi.restoreAllMocks();
  window.localStorage.clear();
});

const D = DEFAULT_BRAND_CONFIG;

/** The defaults with some fields replaced. */
function brandWith(change: (brand: BrandConfig) => void): BrandConfig {
  const brand = structuredClone(D) as BrandConfig;
  change(brand);
  return brand;
}

describe('loading the brand record', () => {
  it.each<[string, string | null, BrandConfig]>([
    ['nothing stored', null, brandWith(() => {})],
    ['an empty text', '', brandWith(() => {})],
    ['text that is not JSON', '{"title": "Nhà', brandWith(() => {})],
    ['JSON that is not an object', '[1, 2]', brandWith(() => {})],
    ['JSON null', 'null', brandWith(() => {})],
    [
      'a record without tabs',
      '{"title": "Kho Ảnh"}',
      brandWith((b) => {
        b.title = 'Kho Ảnh';
      }),
    ],
    [
      'a record with one tab holding one text',
      '{"subtitle": "Nhóm 3", "tabs": {"drive": {"title": "Ổ đĩa nhóm"}}}',
      brandWith((b) => {
        b.subtitle = 'Nhóm 3';
        b.tabs.drive.title = 'Ổ đĩa nhóm';
      }),
    ],
    [
      'empty texts, kept as stored',
      '{"title": "", "subtitle": "", "tabs": {"settings": {"nav": "", "title": "", "subtitle": ""}}}',
      brandWith((b) => {
        b.title = '';
        b.subtitle = '';
        b.tabs.settings = { nav: '', title: '', subtitle: '' };
      }),
    ],
    [
      'texts of only spaces, kept as stored',
      '{"title": "   ", "tabs": {"shared": {"nav": "  Chia sẻ  "}}}',
      brandWith((b) => {
        b.title = '   ';
        b.tabs.shared.nav = '  Chia sẻ  ';
      }),
    ],
    [
      'fields of the wrong kind, each replaced by its own default',
      '{"title": 7, "subtitle": null, "tabs": {"transfers": {"nav": ["Nhà"], "title": "Hàng đợi", "subtitle": false}, "drive": "Ổ đĩa", "shared": null}}',
      brandWith((b) => {
        b.tabs.transfers.title = 'Hàng đợi';
      }),
    ],
    [
      'tabs given as a list',
      '{"subtitle": "x", "tabs": [{"nav": "Nhà"}]}',
      brandWith((b) => {
        b.subtitle = 'x';
      }),
    ],
  ])('%s', (_case, stored, expected) => {
    if (stored !== null) window.localStorage.setItem(STORAGE_KEYS.brandConfig, stored);
    expect(loadBrandConfig()).toEqual(expected);
  });

  it('answers the defaults when storage cannot be read, and a copy the caller may change', () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new DOMException('denied', 'SecurityError');
    });
    const loaded = loadBrandConfig();
    expect(loaded).toEqual(D);
    loaded.tabs.drive.nav = 'Đổi';
    expect(D.tabs.drive.nav).toBe('Upload File');
  });

  it('reads back what was saved, and a failed write is dropped', () => {
    const brand = brandWith((b) => {
      b.title = 'Zephlane Nhà Tôi';
      b.tabs.shared.subtitle = '';
    });
    saveBrandConfig(brand);
    expect(loadBrandConfig()).toEqual(brand);

    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    expect(() => saveBrandConfig(D)).not.toThrow();
    expect(loadBrandConfig()).toEqual(brand);
  });
});

describe('shown texts', () => {
  it.each<[string, Partial<BrandConfig>, string, string | null]>([
    ['stored texts, trimmed', { title: '  Kho Ảnh ', subtitle: ' Nhóm 3 ' }, 'Kho Ảnh', 'Nhóm 3'],
    ['a title of only spaces and an empty subtitle', { title: ' \u3000 ', subtitle: '' }, 'Dadure Devod Ivad', null],
    ['a subtitle of only spaces', { subtitle: '   ' }, 'Dadure Devod Ivad', null],
    ['no subtitle field at all', { subtitle: undefined }, 'Dadure Devod Ivad', 'Lạ là lên'],
  ])('%s', (_case, fields, title, subtitle) => {
    const brand = { ...D, ...fields } as BrandConfig;
    expect(brandTitle(brand)).toBe(title);
    expect(brandSubtitle(brand)).toBe(subtitle);
  });

  it('falls back per tab: empty navigation text and page title to the defaults, an empty subtitle to nothing', () => {
    const brand = brandWith((b) => {
      b.tabs.drive = { nav: ' ', title: '', subtitle: '  ' };
      b.tabs.shared = { nav: ' Kho chung ', title: 'Kho', subtitle: ' Của nhóm ' };
    });
    expect([tabNav(brand, 'drive'), tabTitle(brand, 'drive'), tabSubtitle(brand, 'drive')]).toEqual([
      'Upload File',
      'Upload File lên Google Drive',
      null,
    ]);
    expect([tabNav(brand, 'shared'), tabTitle(brand, 'shared'), tabSubtitle(brand, 'shared')]).toEqual([
      'Kho chung',
      'Kho',
      'Của nhóm',
    ]);
  });
});

describe('default test and editing', () => {
  const withoutShared = (): BrandConfig => {
    const brand = brandWith(() => {});
    delete (brand.tabs as Partial<BrandConfig['tabs']>).shared;
    return brand;
  };

  it.each<[string, () => BrandConfig, boolean]>([
    ['the defaults', () => brandWith(() => {}), true],
    ['a record missing a tab', withoutShared, true],
    ['an emptied subtitle', () => brandWith((b) => (b.subtitle = '')), false],
    ['one changed tab text', () => brandWith((b) => (b.tabs.settings.subtitle = 'Khác')), false],
    ['a title with a trailing space', () => brandWith((b) => (b.title = `${D.title} `)), false],
  ])('%s', (_case, make, expected) => {
    expect(isDefaultBrandConfig(make())).toBe(expected);
  });

  it('reads a missing tab as its defaults and fills it from them when one of its texts is edited', () => {
    const brand = withoutShared();
    expect(tabNav(brand, 'shared')).toBe('Google Drive');
    const edited = withTabText(brand, 'shared', 'nav', 'Kho');
    expect(edited.tabs.shared).toEqual({ ...D.tabs.shared, nav: 'Kho' });
    expect(edited.tabs.drive).toBe(brand.tabs.drive);
    expect(brand.tabs.shared).toBeUndefined();
  });
});
