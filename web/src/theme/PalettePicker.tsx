// The title bar's "Màu nền" button and its popover: background palettes, the custom background
// colour and the accent choices, each applied at once through `useTheme`'s setters. The root
// renders it in the title bar's actions with its one `ThemeState`.
import { Check, Palette } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { ColorPicker } from './ColorPicker';
import { ACCENT_PRESETS, SURFACE_PALETTES } from './themeModel';
import type { ThemeState } from './useTheme';
import './palettePicker.css';

export interface PalettePickerProps {
  theme: ThemeState;
}

type OpenPicker = 'background' | 'accent' | null;

export function PalettePicker({ theme }: PalettePickerProps) {
  const [open, setOpen] = useState(false);
  const [picker, setPicker] = useState<OpenPicker>(null);
  const wrapRef = useRef<HTMLDivElement>(null);
  const dark = theme.resolved === 'dark';

  // Listening only while open: a closed popover costs the page nothing.
  useEffect(() => {
    if (!open) return undefined;
    const onPointerDown = (event: PointerEvent) => {
      if (!wrapRef.current?.contains(event.target as Node | null)) setOpen(false);
    };
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === 'Escape') setOpen(false);
    };
    document.addEventListener('pointerdown', onPointerDown);
    document.addEventListener('keydown', onKeyDown);
    return () => {
      document.removeEventListener('pointerdown', onPointerDown);
      document.removeEventListener('keydown', onKeyDown);
    };
  }, [open]);

  // Opening one picker closes the other.
  const togglePicker = (which: Exclude<OpenPicker, null>) => setPicker((current) => (current === which ? null : which));

  return (
    <div className="palette-picker-wrap" ref={wrapRef}>
      <button
        type="button"
        className="btn btn-sm"
        title="Đổi màu nền & bảng màu hệ thống"
        aria-expanded={open}
        aria-haspopup="dialog"
        onClick={() => setOpen((current) => !current)}
      >
        <Palette size={14} aria-hidden="true" />
        <span>Màu nền</span>
      </button>
      {open && (
        <div className="palette-popover" role="dialog" aria-label="Chọn màu nền hệ thống">
          <div className="palette-popover-title">
            <span>Bảng màu nền hệ thống</span>
            {theme.palette !== 'default' && (
              <button type="button" className="palette-reset-btn" onClick={() => theme.setPalette('default')}>
                Mặc định
              </button>
            )}
          </div>

          <div className="palette-swatch-grid">
            {SURFACE_PALETTES.map((row) => {
              const current = theme.palette === row.id;
              const accent = dark ? row.accentDark : row.accentLight;
              return (
                <button
                  key={row.id}
                  type="button"
                  className={`palette-swatch-btn${current ? ' active' : ''}`}
                  aria-pressed={current}
                  title={row.label}
                  onClick={() => theme.setPalette(row.id)}
                >
                  <span
                    className="palette-swatch-dot"
                    style={{
                      backgroundColor: dark ? row.swatchDark : row.swatchLight,
                      boxShadow: `inset 0 0 0 2px ${accent}`,
                    }}
                    aria-hidden="true"
                  >
                    {current && <Check size={11} color={accent} strokeWidth={3} />}
                  </span>
                  <span className="truncate">{row.label}</span>
                </button>
              );
            })}
          </div>

          <button
            type="button"
            className={`palette-custom-row${picker === 'background' || theme.palette === 'custom' ? ' active' : ''}`}
            aria-expanded={picker === 'background'}
            onClick={() => togglePicker('background')}
          >
            <span className="truncate">Bảng màu nền tự chọn</span>
            <span className="palette-custom-ctrl">
              <code>{theme.palette === 'custom' ? theme.customBg : 'Mở bảng màu'}</code>
              <span className="palette-mini-swatch" style={{ backgroundColor: theme.customBg }} aria-hidden="true" />
            </span>
          </button>
          {picker === 'background' && (
            <ColorPicker mode="background" value={theme.customBg} onChange={theme.setCustomBg} />
          )}

          <div className="palette-section-label">
            <span>Màu nhấn (Accent)</span>
            {theme.accentPreset !== 'auto' && (
              <button type="button" className="palette-reset-btn" onClick={() => theme.setAccentPreset('auto')}>
                Theo bảng màu
              </button>
            )}
          </div>

          <div className="accent-dot-row" role="group" aria-label="Chọn màu nhấn hệ thống">
            <button
              type="button"
              className={`accent-dot-pill${theme.accentPreset === 'auto' ? ' active' : ''}`}
              aria-pressed={theme.accentPreset === 'auto'}
              onClick={() => theme.setAccentPreset('auto')}
            >
              Tự động
            </button>
            {ACCENT_PRESETS.map((row) => {
              const current = theme.accentPreset === row.id;
              return (
                <button
                  key={row.id}
                  type="button"
                  className={`accent-dot-btn${current ? ' active' : ''}`}
                  aria-pressed={current}
                  title={row.label}
                  aria-label={`Màu nhấn ${row.label}`}
                  style={{ backgroundColor: dark ? row.dark : row.light }}
                  onClick={() => theme.setAccentPreset(row.id)}
                >
                  {current && <Check size={11} color={dark ? row.contrastDark : '#ffffff'} strokeWidth={3} />}
                </button>
              );
            })}
            <button
              type="button"
              className={`accent-dot-pill${picker === 'accent' || theme.accentPreset === 'custom' ? ' active' : ''}`}
              aria-expanded={picker === 'accent'}
              onClick={() => togglePicker('accent')}
            >
              Tự chọn
            </button>
          </div>
          {picker === 'accent' && (
            <ColorPicker mode="accent" value={theme.customAccent} onChange={theme.setCustomAccent} />
          )}
        </div>
      )}
    </div>
  );
}
