// The title bar's "Màu nền" button and its popover: background palettes, the custom background
// colour and the accent choices.
import type { ThemeState } from './useTheme';

export interface PalettePickerProps {
  theme: ThemeState;
}

export function PalettePicker(_props: PalettePickerProps) {
  return null;
}
