// The settings' "appearance" sub-tab: theme preference, background palette and accent, the two
// custom colours, and the brand text editor. Every change here takes effect at once through the
// root's callbacks (stored by the theme and brand owners); nothing goes through the save. The
// custom-colour mode and the brand tab being edited belong to the settings view, which outlives
// this sub-tab.
import { Monitor, Moon, Palette, RotateCcw, Sun, type LucideIcon } from 'lucide-react';
import { ColorPicker } from '../../theme/ColorPicker';
import type { ThemePreference } from '../../theme/themeModel';
import { AccentChoices, PaletteSwatchGrid } from '../../theme/ThemeSwatches';
import type { TabKey } from '../sidebar/brand';
import { BrandEditor } from './BrandEditor';
import type { SettingsViewProps } from './SettingsView';
import { SettingsCard } from './SettingsParts';

export type ColorMode = 'background' | 'accent';

type AppearanceProps = Pick<
  SettingsViewProps,
  | 'brand'
  | 'onBrandChange'
  | 'themePreference'
  | 'systemTheme'
  | 'resolvedTheme'
  | 'palette'
  | 'customBg'
  | 'accentPreset'
  | 'customAccent'
  | 'onThemeChange'
  | 'onPaletteChange'
  | 'onCustomBgChange'
  | 'onAccentPresetChange'
  | 'onCustomAccentChange'
> & {
  colorMode: ColorMode;
  onColorModeChange: (mode: ColorMode) => void;
  brandTab: TabKey;
  onBrandTabChange: (tab: TabKey) => void;
};

export function AppearanceTab(props: AppearanceProps) {
  const dark = props.resolvedTheme === 'dark';
  const { colorMode, onColorModeChange: setColorMode } = props;

  const themeOptions: { value: ThemePreference; label: string; Icon: LucideIcon }[] = [
    { value: 'light', label: 'Nền sáng', Icon: Sun },
    { value: 'dark', label: 'Nền tối', Icon: Moon },
    { value: 'system', label: `Hệ thống (${props.systemTheme === 'dark' ? 'Tối' : 'Sáng'})`, Icon: Monitor },
  ];

  return (
    <>
      <SettingsCard title="Giao diện & Bảng màu hệ thống" Icon={Palette}>
        <div className="settings-block">
          <div className="settings-block-label">Giao diện hiển thị</div>
          <div className="settings-segmented" role="group" aria-label="Chọn giao diện hiển thị">
            {themeOptions.map(({ value, label, Icon }) => (
              <button
                key={value}
                type="button"
                className={props.themePreference === value ? 'settings-segment active' : 'settings-segment'}
                aria-pressed={props.themePreference === value}
                onClick={() => props.onThemeChange(value)}
              >
                <Icon size={14} aria-hidden="true" />
                <span className="truncate">{label}</span>
              </button>
            ))}
          </div>
        </div>

        <div className="settings-block">
          <div className="settings-block-head">
            <span className="settings-block-label">Màu nền & Bảng màu hệ thống</span>
            <button
              type="button"
              className="btn btn-sm"
              disabled={props.palette === 'default'}
              onClick={() => props.onPaletteChange('default')}
            >
              <RotateCcw size={13} aria-hidden="true" />
              Mặc định
            </button>
          </div>
          <PaletteSwatchGrid selected={props.palette} dark={dark} onSelect={props.onPaletteChange} wide />
        </div>

        <div className="settings-block">
          <div className="settings-block-head">
            <span className="settings-block-label">Màu nhấn hệ thống (Accent)</span>
            <button
              type="button"
              className="btn btn-sm"
              disabled={props.accentPreset === 'auto'}
              onClick={() => props.onAccentPresetChange('auto')}
            >
              <RotateCcw size={13} aria-hidden="true" />
              Theo bảng màu
            </button>
          </div>
          <AccentChoices selected={props.accentPreset} dark={dark} onSelect={props.onAccentPresetChange} />
        </div>
      </SettingsCard>

      <SettingsCard title="Bảng màu tự chọn (2D & HEX)" className="settings-color-card">
        <div className="settings-segmented" role="tablist" aria-label="Loại màu tự chọn">
          {(
            [
              ['background', 'Màu nền'],
              ['accent', 'Màu nhấn'],
            ] as const
          ).map(([mode, label]) => (
            <button
              key={mode}
              type="button"
              role="tab"
              aria-selected={colorMode === mode}
              className={colorMode === mode ? 'settings-segment active' : 'settings-segment'}
              onClick={() => setColorMode(mode)}
            >
              {label}
            </button>
          ))}
        </div>
        <div className="settings-color-picker">
          {colorMode === 'background' ? (
            <ColorPicker mode="background" value={props.customBg} onChange={props.onCustomBgChange} />
          ) : (
            <ColorPicker mode="accent" value={props.customAccent} onChange={props.onCustomAccentChange} />
          )}
        </div>
      </SettingsCard>

      <BrandEditor
        brand={props.brand}
        onBrandChange={props.onBrandChange}
        tab={props.brandTab}
        onTabChange={props.onBrandTabChange}
      />
    </>
  );
}
