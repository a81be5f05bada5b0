// The page's one theme state: the user's light/dark preference, background palette and accent,
// stored in local storage and written to the root element's theme variables. Held by `App`.
import type { AccentChoice, PaletteChoice, ResolvedTheme, ThemePreference } from './themeModel';

export interface ThemeState {
  preference: ThemePreference;
  systemTheme: ResolvedTheme;
  resolved: ResolvedTheme;
  palette: PaletteChoice;
  customBg: string;
  accentPreset: AccentChoice;
  customAccent: string;
  setPreference: (preference: ThemePreference) => void;
  setPalette: (palette: PaletteChoice) => void;
  setCustomBg: (color: string) => void;
  setAccentPreset: (accent: AccentChoice) => void;
  setCustomAccent: (color: string) => void;
  toggleQuick: () => void;
}

export function useTheme(): ThemeState {
  throw new Error('useTheme: not built yet');
}
