// The user-editable application and tab texts, kept in local storage as JSON.
// The root loads the record once with `loadBrandConfig`, saves every change with
// `saveBrandConfig`, and everything that shows a text goes through the display helpers below
// (`brandTitle`, `tabNav`, ...), which apply the trimming and the fall-backs; the stored record
// keeps exactly what the user typed. The settings view edits it with `withBrandText` and
// `withTabText`.
import { readStorage, STORAGE_KEYS, writeJsonStorage } from '../../lib/storage';

export type TabKey = 'transfers' | 'drive' | 'shared' | 'settings';

export interface TabBrand {
  nav: string;
  title: string;
  subtitle: string;
}

export interface BrandConfig {
  title: string;
  subtitle: string;
  tabs: Record<TabKey, TabBrand>;
}

export const TAB_KEYS: readonly TabKey[] = ['transfers', 'drive', 'shared', 'settings'];

const TAB_FIELDS: readonly (keyof TabBrand)[] = ['nav', 'title', 'subtitle'];

export const DEFAULT_BRAND_CONFIG: Readonly<BrandConfig> = Object.freeze({
  title: 'Dadure Devod Ivad',
  subtitle: 'Lạ là lên',
  tabs: Object.freeze({
    transfers: Object.freeze({
      nav: 'Trang chủ',
      title: 'Tiến trình upload file',
      subtitle: 'Upload chunk lớn song song & Download đa luồng',
    }),
    drive: Object.freeze({
      nav: 'Upload File',
      title: 'Upload File lên Google Drive',
      subtitle:
        'Duyệt file trên máy tính & đám mây, tải về đa luồng hoặc upload vào thư mục chỉ định',
    }),
    shared: Object.freeze({
      nav: 'Google Drive',
      title: 'Quản lý Drive của bạn',
      subtitle: 'Quản lý trọn vẹn Drive của tôi, Được chia sẻ, Bộ nhớ dùng chung và Thùng rác',
    }),
    settings: Object.freeze({
      nav: 'Cài đặt hệ thống',
      title: 'Cài đặt hệ thống',
      subtitle: 'Tinh chỉnh số luồng, kích thước chunk, HTTP/3 QUIC và giới hạn băng thông',
    }),
  }),
});

/** A fresh, mutable copy of the defaults. */
export function defaultBrandConfig(): BrandConfig {
  return parseBrandConfig(null);
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

function textOr(value: unknown, fallback: string): string {
  return typeof value === 'string' ? value : fallback;
}

/** A complete record from any parsed JSON value, field by field: a text is kept as is, anything else is the default. */
export function parseBrandConfig(value: unknown): BrandConfig {
  const stored = isRecord(value) ? value : {};
  const storedTabs = isRecord(stored.tabs) ? stored.tabs : {};
  const tabs = {} as Record<TabKey, TabBrand>;
  for (const key of TAB_KEYS) {
    const storedTab = isRecord(storedTabs[key]) ? storedTabs[key] : {};
    const defaults = DEFAULT_BRAND_CONFIG.tabs[key];
    tabs[key] = {
      nav: textOr(storedTab.nav, defaults.nav),
      title: textOr(storedTab.title, defaults.title),
      subtitle: textOr(storedTab.subtitle, defaults.subtitle),
    };
  }
  return {
    title: textOr(stored.title, DEFAULT_BRAND_CONFIG.title),
    subtitle: textOr(stored.subtitle, DEFAULT_BRAND_CONFIG.subtitle),
    tabs,
  };
}

/** The stored record, completed from the defaults; never fails. */
export function loadBrandConfig(): BrandConfig {
  const text = readStorage(STORAGE_KEYS.brandConfig, null);
  if (text === null || text === '') return defaultBrandConfig();
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return defaultBrandConfig();
  }
  return parseBrandConfig(parsed);
}

/** Storage errors are dropped: the texts stay changed for this page only. */
export function saveBrandConfig(brand: BrandConfig): void {
  writeJsonStorage(STORAGE_KEYS.brandConfig, brand);
}

// Records handed around the page may lack a tab (older stored shapes); these readers treat a
// missing tab as the defaults.
function tabOf(brand: BrandConfig, tab: TabKey): TabBrand | undefined {
  return (brand.tabs as Partial<Record<TabKey, TabBrand>> | undefined)?.[tab];
}

export function isDefaultBrandConfig(brand: BrandConfig): boolean {
  if (brand.title !== DEFAULT_BRAND_CONFIG.title || brand.subtitle !== DEFAULT_BRAND_CONFIG.subtitle) return false;
  return TAB_KEYS.every((key) => {
    const tab = tabOf(brand, key);
    return tab === undefined || TAB_FIELDS.every((field) => tab[field] === DEFAULT_BRAND_CONFIG.tabs[key][field]);
  });
}

/** The application title as shown: trimmed, the default when empty. */
export function brandTitle(brand: BrandConfig): string {
  return (brand.title ?? '').trim() || DEFAULT_BRAND_CONFIG.title;
}

/** The application subtitle as shown, or null when the line is hidden. */
export function brandSubtitle(brand: BrandConfig): string | null {
  return (brand.subtitle ?? DEFAULT_BRAND_CONFIG.subtitle).trim() || null;
}

/** The tab's texts as stored, or the defaults when the record has no entry for it. */
export function tabBrand(brand: BrandConfig, tab: TabKey): TabBrand {
  return tabOf(brand, tab) ?? DEFAULT_BRAND_CONFIG.tabs[tab];
}

export function tabNav(brand: BrandConfig, tab: TabKey): string {
  return (tabBrand(brand, tab).nav ?? '').trim() || DEFAULT_BRAND_CONFIG.tabs[tab].nav;
}

export function tabTitle(brand: BrandConfig, tab: TabKey): string {
  return (tabBrand(brand, tab).title ?? '').trim() || DEFAULT_BRAND_CONFIG.tabs[tab].title;
}

/** The page subtitle, or null when hidden (an empty subtitle has no fall-back). */
export function tabSubtitle(brand: BrandConfig, tab: TabKey): string | null {
  return (tabBrand(brand, tab).subtitle ?? '').trim() || null;
}

/** A new record with the application title or subtitle replaced, as typed. */
export function withBrandText(brand: BrandConfig, field: 'title' | 'subtitle', value: string): BrandConfig {
  return { ...brand, [field]: value };
}

/** A new record with one text of one tab replaced, as typed; a missing tab is first filled from the defaults. */
export function withTabText(brand: BrandConfig, tab: TabKey, field: keyof TabBrand, value: string): BrandConfig {
  return { ...brand, tabs: { ...brand.tabs, [tab]: { ...tabBrand(brand, tab), [field]: value } } };
}
