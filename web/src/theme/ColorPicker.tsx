// The two-dimensional colour chooser for the custom background and accent colours.
import type { ColorPickerMode } from './color';

export interface ColorPickerProps {
  value: string;
  /** Called with a valid colour in lower case. */
  onChange: (color: string) => void;
  mode: ColorPickerMode;
  label?: string;
}

export function ColorPicker(_props: ColorPickerProps) {
  return null;
}
