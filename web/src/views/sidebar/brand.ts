// The user-editable application and tab texts, kept in local storage as JSON.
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

export declare const DEFAULT_BRAND_CONFIG: Readonly<BrandConfig>;
export declare function loadBrandConfig(): BrandConfig;
export declare function saveBrandConfig(brand: BrandConfig): void;
export declare function isDefaultBrandConfig(brand: BrandConfig): boolean;
