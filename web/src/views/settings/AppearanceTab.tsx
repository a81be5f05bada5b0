// The settings' "appearance" sub-tab: theme preference, background palette and accent, the two
// custom colours, and the brand text editor. Every change here takes effect at once through the
// root's callbacks (stored by the theme and brand owners); nothing goes through the save.
import { useState } from 'react';
import { Check, Monitor, Moon, Palette, RotateCcw, Sun, type LucideIcon } from 'lucide-react';
import { ColorPicker } from '../../theme/ColorPicker';
import { ACCENT_PRESETS, SURFACE_PALETTES, type ThemePreference } from '../../theme/themeModel';
import { BrandEditor } from './BrandEditor';
import type { SettingsViewProps } from './SettingsView';
import { SettingsCard } from './SettingsParts';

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
>;

type ColorMode = 'background' | 'accent';

export function AppearanceTab(props: AppearanceProps) {
  const dark = props.resolvedTheme === 'dark';
  const [colorMode, setColorMode] = useState<ColorMode>('background');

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
          <div className="settings-palette-grid" role="group" aria-label="Chọn bảng màu nền hệ thống">
            {SURFACE_PALETTES.map((palette) => {
              const selected = props.palette === palette.id;
              const ring = dark ? palette.accentDark : palette.accentLight;
              return (
                <button
                  key={palette.id}
                  type="button"
                  className={selected ? 'settings-palette-btn active' : 'settings-palette-btn'}
                  aria-pressed={selected}
                  onClick={() => props.onPaletteChange(palette.id)}
                >
                  <span
                    className="settings-palette-dot"
                    style={{
                      background: dark ? palette.swatchDark : palette.swatchLight,
                      boxShadow: `inset 0 0 0 2px ${ring}`,
                    }}
                  >
                    {selected && <Check size={11} color={ring} strokeWidth={3} aria-hidden="true" />}
                  </span>
                  <span className="truncate">{palette.label}</span>
                </button>
              );
            })}
          </div>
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
          <div className="settings-accent-row" role="group" aria-label="Chọn màu nhấn hệ thống">
            <button
              type="button"
              className={props.accentPreset === 'auto' ? 'settings-accent-pill active' : 'settings-accent-pill'}
              aria-pressed={props.accentPreset === 'auto'}
              onClick={() => props.onAccentPresetChange('auto')}
            >
              Tự động
            </button>
            {ACCENT_PRESETS.map((preset) => {
              const selected = props.accentPreset === preset.id;
              return (
                <button
                  key={preset.id}
                  type="button"
                  className={selected ? 'settings-accent-dot active' : 'settings-accent-dot'}
                  style={{ background: dark ? preset.dark : preset.light }}
                  title={preset.label}
                  aria-label={`Màu nhấn ${preset.label}`}
                  aria-pressed={selected}
                  onClick={() => props.onAccentPresetChange(preset.id)}
                >
                  {selected && (
                    <Check size={12} strokeWidth={3} color={dark ? preset.contrastDark : '#ffffff'} aria-hidden="true" />
                  )}
                </button>
              );
            })}
          </div>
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

      <BrandEditor brand={props.brand} onBrandChange={props.onBrandChange} />
    </>
  );
}
