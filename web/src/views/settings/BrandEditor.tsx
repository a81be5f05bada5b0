// The settings card that edits the application and tab texts. Every keystroke hands the root a new
// record with only that field changed, as typed; trimming and fall-backs happen where the texts
// are shown. Which tab's texts are edited is the settings view's state.
import { RotateCcw, Type } from 'lucide-react';
import {
  DEFAULT_BRAND_CONFIG,
  defaultBrandConfig,
  isDefaultBrandConfig,
  TAB_KEYS,
  tabBrand,
  tabNav,
  withBrandText,
  withTabText,
  type BrandConfig,
  type TabKey,
} from '../sidebar/brand';
import { SettingsCard } from './SettingsParts';

export interface BrandEditorProps {
  brand: BrandConfig;
  onBrandChange: (brand: BrandConfig) => void;
  /** The tab whose texts are edited. */
  tab: TabKey;
  onTabChange: (tab: TabKey) => void;
}

export function BrandEditor({ brand, onBrandChange, tab, onTabChange: setTab }: BrandEditorProps) {
  const texts = tabBrand(brand, tab);
  const defaults = DEFAULT_BRAND_CONFIG.tabs[tab];

  return (
    <SettingsCard
      title="Tùy chỉnh tên ứng dụng & các tab"
      Icon={Type}
      className="settings-brand-card"
      actions={
        <button
          type="button"
          className="btn btn-sm"
          disabled={isDefaultBrandConfig(brand)}
          onClick={() => onBrandChange(defaultBrandConfig())}
        >
          <RotateCcw size={13} aria-hidden="true" />
          Mặc định
        </button>
      }
    >
      <div className="settings-two-col">
        <div className="field">
          <label htmlFor="s-brand-title">Tên chính ở góc trái</label>
          <input
            id="s-brand-title"
            className="text-input"
            type="text"
            maxLength={32}
            placeholder={DEFAULT_BRAND_CONFIG.title}
            value={brand.title}
            onChange={(event) => onBrandChange(withBrandText(brand, 'title', event.target.value))}
          />
        </div>
        <div className="field">
          <label htmlFor="s-brand-subtitle">Dòng phụ ở góc trái</label>
          <input
            id="s-brand-subtitle"
            className="text-input"
            type="text"
            maxLength={48}
            placeholder="Dòng phụ góc trái (để trống để ẩn)"
            value={brand.subtitle}
            onChange={(event) => onBrandChange(withBrandText(brand, 'subtitle', event.target.value))}
          />
        </div>
      </div>

      <div
        className="settings-segmented settings-brand-tabs"
        role="group"
        aria-label="Chọn tab chức năng để đổi tên"
      >
        {TAB_KEYS.map((key) => (
          <button
            key={key}
            type="button"
            className={tab === key ? 'settings-segment active' : 'settings-segment'}
            aria-pressed={tab === key}
            onClick={() => setTab(key)}
          >
            <span className="truncate">{tabNav(brand, key)}</span>
          </button>
        ))}
      </div>

      <div className="settings-two-col settings-brand-tab-fields">
        <div className="field">
          <label htmlFor="s-brand-nav">Tên tab trên thanh bên</label>
          <input
            id="s-brand-nav"
            className="text-input"
            type="text"
            maxLength={24}
            placeholder={defaults.nav}
            value={texts.nav}
            onChange={(event) => onBrandChange(withTabText(brand, tab, 'nav', event.target.value))}
          />
        </div>
        <div className="field">
          <label htmlFor="s-brand-page-title">Tiêu đề lớn trên đầu trang</label>
          <input
            id="s-brand-page-title"
            className="text-input"
            type="text"
            maxLength={48}
            placeholder={defaults.title}
            value={texts.title}
            onChange={(event) => onBrandChange(withTabText(brand, tab, 'title', event.target.value))}
          />
        </div>
      </div>
      <div className="field">
        <label htmlFor="s-brand-page-subtitle">Mô tả ngắn dưới tiêu đề</label>
        <input
          id="s-brand-page-subtitle"
          className="text-input"
          type="text"
          maxLength={100}
          placeholder="Mô tả ngắn dưới tiêu đề (để trống để ẩn)"
          value={texts.subtitle}
          onChange={(event) => onBrandChange(withTabText(brand, tab, 'subtitle', event.target.value))}
        />
      </div>
    </SettingsCard>
  );
}
