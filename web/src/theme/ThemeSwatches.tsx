// The two choice rows that the title bar's palette popover and the settings' appearance tab both
// show: the background palettes as a grid of swatches, and the accent choices as a row of dots
// after an "Tự động" pill. Each picks at once through `onSelect`; callers add their own extras
// (the popover's "Tự chọn" pill) as children of the accent row.
import { Check } from 'lucide-react';
import type { ReactNode } from 'react';
import {
  ACCENT_PRESETS,
  SURFACE_PALETTES,
  type AccentChoice,
  type AccentPresetId,
  type PaletteChoice,
  type SurfacePaletteId,
} from './themeModel';
import './themeSwatches.css';

export interface PaletteSwatchGridProps {
  selected: PaletteChoice;
  dark: boolean;
  onSelect: (id: SurfacePaletteId) => void;
  // "wide" fills the row with as many columns as fit; the default is two.
  wide?: boolean;
}

export function PaletteSwatchGrid({ selected, dark, onSelect, wide }: PaletteSwatchGridProps) {
  return (
    <div
      className={wide ? 'palette-swatch-grid wide' : 'palette-swatch-grid'}
      role="group"
      aria-label="Chọn bảng màu nền hệ thống"
    >
      {SURFACE_PALETTES.map((row) => {
        const current = selected === row.id;
        const ring = dark ? row.accentDark : row.accentLight;
        return (
          <button
            key={row.id}
            type="button"
            className={`palette-swatch-btn${current ? ' active' : ''}`}
            aria-pressed={current}
            title={row.label}
            onClick={() => onSelect(row.id)}
          >
            <span
              className="palette-swatch-dot"
              style={{ backgroundColor: dark ? row.swatchDark : row.swatchLight, boxShadow: `inset 0 0 0 2px ${ring}` }}
              aria-hidden="true"
            >
              {current && <Check size={11} color={ring} strokeWidth={3} />}
            </span>
            <span className="truncate">{row.label}</span>
          </button>
        );
      })}
    </div>
  );
}

export interface AccentChoicesProps {
  selected: AccentChoice;
  dark: boolean;
  onSelect: (id: AccentPresetId | 'auto') => void;
  children?: ReactNode;
}

export function AccentChoices({ selected, dark, onSelect, children }: AccentChoicesProps) {
  return (
    <div className="accent-dot-row" role="group" aria-label="Chọn màu nhấn hệ thống">
      <button
        type="button"
        className={`accent-dot-pill${selected === 'auto' ? ' active' : ''}`}
        aria-pressed={selected === 'auto'}
        onClick={() => onSelect('auto')}
      >
        Tự động
      </button>
      {ACCENT_PRESETS.map((row) => {
        const current = selected === row.id;
        return (
          <button
            key={row.id}
            type="button"
            className={`accent-dot-btn${current ? ' active' : ''}`}
            aria-pressed={current}
            title={row.label}
            aria-label={`Màu nhấn ${row.label}`}
            style={{ backgroundColor: dark ? row.dark : row.light }}
            onClick={() => onSelect(row.id)}
          >
            {current && <Check size={11} color={dark ? row.contrastDark : '#ffffff'} strokeWidth={3} />}
          </button>
        );
      })}
      {children}
    </div>
  );
}
