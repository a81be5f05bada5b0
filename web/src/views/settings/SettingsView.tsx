// The settings tab: engine settings saved in one step, appearance, brand texts, the update card
// and the entry to the OAuth client dialog.
import type { AppSettings, AuthStatus } from '../../lib/types';
import type { AccentChoice, PaletteChoice, ResolvedTheme, ThemePreference } from '../../theme/themeModel';
import type { BrandConfig } from '../sidebar/brand';
import type { UpdaterState } from '../update/useUpdater';

export interface SettingsViewProps {
  settings: AppSettings;
  auth: AuthStatus;
  updater: UpdaterState;
  brand: BrandConfig;
  onBrandChange: (brand: BrandConfig) => void;
  themePreference: ThemePreference;
  systemTheme: ResolvedTheme;
  resolvedTheme: ResolvedTheme;
  palette: PaletteChoice;
  customBg: string;
  accentPreset: AccentChoice;
  customAccent: string;
  onThemeChange: (preference: ThemePreference) => void;
  onPaletteChange: (palette: PaletteChoice) => void;
  onCustomBgChange: (color: string) => void;
  onAccentPresetChange: (accent: AccentChoice) => void;
  onCustomAccentChange: (color: string) => void;
  onSettingsUpdated: (settings: AppSettings) => void;
  onOpenSetup: () => void;
}

export function SettingsView(_props: SettingsViewProps) {
  return null;
}
