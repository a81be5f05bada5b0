// The title bar's "Màu nền" button and its popover: background palettes, the custom background
// colour and the accent choices, each applied at once through `useTheme`'s setters. The root
// renders it in the title bar's actions with its one `ThemeState`.
import { Palette } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { ColorPicker } from './ColorPicker';
import { AccentChoices, PaletteSwatchGrid } from './ThemeSwatches';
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

          <PaletteSwatchGrid selected={theme.palette} dark={dark} onSelect={theme.setPalette} />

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

          <AccentChoices selected={theme.accentPreset} dark={dark} onSelect={theme.setAccentPreset}>
            <button
              type="button"
              className={`accent-dot-pill${picker === 'accent' || theme.accentPreset === 'custom' ? ' active' : ''}`}
              aria-expanded={picker === 'accent'}
              onClick={() => togglePicker('accent')}
            >
              Tự chọn
            </button>
          </AccentChoices>
          {picker === 'accent' && (
            <ColorPicker mode="accent" value={theme.customAccent} onChange={theme.setCustomAccent} />
          )}
        </div>
      )}
    </div>
  );
}
