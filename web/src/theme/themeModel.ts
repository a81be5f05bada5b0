// The theme choices and what they mean for the page: the preference, palette and accent tables,
// reading and storing the five choices in local storage with their defaults, the resolved theme,
// the quick toggle's rule, and the inline custom properties the root element must carry for a
// given state. `useTheme` holds the state and applies `themeAppearance`'s answer to the document.

import { readStorage, STORAGE_KEYS, writeStorage, type StorageKey } from '../lib/storage';
import { isValidHexColor, relativeLuminance } from './color';

export type ThemePreference = 'light' | 'dark' | 'system';
export type ResolvedTheme = 'light' | 'dark';

export type SurfacePaletteId =
  | 'default'
  | 'slate'
  | 'ocean'
  | 'teal'
  | 'emerald'
  | 'violet'
  | 'purple'
  | 'warm'
  | 'rose'
  | 'midnight';
export type PaletteChoice = SurfacePaletteId | 'custom';

export interface SurfacePalette {
  id: SurfacePaletteId;
  label: string;
  /** These four draw the palette's button; the page colours come from the style sheet. */
  swatchLight: string;
  swatchDark: string;
  accentLight: string;
  accentDark: string;
}

export const SURFACE_PALETTES: readonly SurfacePalette[] = [
  { id: 'default', label: 'Mac Mặc định', swatchLight: '#f5f5f7', swatchDark: '#141417', accentLight: '#0062cc', accentDark: '#85c7ff' },
  { id: 'slate', label: 'Xám Bạc', swatchLight: '#f1f5f9', swatchDark: '#11151c', accentLight: '#334155', accentDark: '#cbd5e1' },
  { id: 'ocean', label: 'Xanh Đại dương', swatchLight: '#eef5fc', swatchDark: '#0f1724', accentLight: '#0369a1', accentDark: '#7dd3fc' },
  { id: 'teal', label: 'Xanh Lam ngọc', swatchLight: '#eef9f8', swatchDark: '#0c191a', accentLight: '#0f766e', accentDark: '#5eead4' },
  { id: 'emerald', label: 'Xanh Lục bảo', swatchLight: '#eef8f3', swatchDark: '#0f1b17', accentLight: '#047857', accentDark: '#6ee7b7' },
  { id: 'violet', label: 'Tím Indigo', swatchLight: '#f4f2fc', swatchDark: '#161324', accentLight: '#4f46e5', accentDark: '#c7d2fe' },
  { id: 'purple', label: 'Tím Lavender', swatchLight: '#f8f2fc', swatchDark: '#1b1224', accentLight: '#7e22ce', accentDark: '#e9d5ff' },
  { id: 'warm', label: 'Cát Ấm', swatchLight: '#faf6f0', swatchDark: '#1c1814', accentLight: '#b45309', accentDark: '#fde68a' },
  { id: 'rose', label: 'Hồng San hô', swatchLight: '#fcf2f5', swatchDark: '#1e1217', accentLight: '#be123c', accentDark: '#fecdd3' },
  { id: 'midnight', label: 'Đêm Sâu', swatchLight: '#eff4fb', swatchDark: '#0a0f1d', accentLight: '#1d4ed8', accentDark: '#93c5fd' },
];

export type AccentPresetId = 'blue' | 'sky' | 'teal' | 'emerald' | 'indigo' | 'purple' | 'amber' | 'rose';
export type AccentChoice = 'auto' | AccentPresetId | 'custom';

export interface AccentPreset {
  id: AccentPresetId;
  label: string;
  light: string;
  dark: string;
  /** Accent-coloured text on dark surfaces; on light ones `light` itself is used. */
  textDark: string;
  /** Text on accent buttons in the dark theme (white on light ones). */
  contrastDark: string;
}

export const ACCENT_PRESETS: readonly AccentPreset[] = [
  { id: 'blue', label: 'Xanh dương', light: '#0062cc', dark: '#257bf4', textDark: '#85c7ff', contrastDark: '#ffffff' },
  { id: 'sky', label: 'Xanh da trời', light: '#0369a1', dark: '#0284c7', textDark: '#7dd3fc', contrastDark: '#ffffff' },
  { id: 'teal', label: 'Lam ngọc', light: '#0f766e', dark: '#0d9488', textDark: '#5eead4', contrastDark: '#ffffff' },
  { id: 'emerald', label: 'Lục bảo', light: '#047857', dark: '#059669', textDark: '#6ee7b7', contrastDark: '#ffffff' },
  { id: 'indigo', label: 'Indigo', light: '#4f46e5', dark: '#6366f1', textDark: '#c7d2fe', contrastDark: '#ffffff' },
  { id: 'purple', label: 'Tím', light: '#7e22ce', dark: '#9333ea', textDark: '#e9d5ff', contrastDark: '#ffffff' },
  { id: 'amber', label: 'Hổ phách', light: '#b45309', dark: '#d97706', textDark: '#fde68a', contrastDark: '#ffffff' },
  { id: 'rose', label: 'San hô', light: '#be123c', dark: '#e11d48', textDark: '#fecdd3', contrastDark: '#ffffff' },
];

export const DEFAULT_CUSTOM_BG = '#eef4fb';
export const DEFAULT_CUSTOM_ACCENT = '#0369a1';

/** The five stored choices; each is read with its fall-back, never invalid. */
export interface ThemeChoices {
  preference: ThemePreference;
  palette: PaletteChoice;
  customBg: string;
  accentPreset: AccentChoice;
  customAccent: string;
}

export const DEFAULT_THEME_CHOICES: Readonly<ThemeChoices> = {
  preference: 'system',
  palette: 'default',
  customBg: DEFAULT_CUSTOM_BG,
  accentPreset: 'auto',
  customAccent: DEFAULT_CUSTOM_ACCENT,
};

export function findAccentPreset(id: string): AccentPreset | undefined {
  return ACCENT_PRESETS.find((preset) => preset.id === id);
}

export function parsePreference(raw: string | null): ThemePreference {
  return raw === 'light' || raw === 'dark' ? raw : 'system';
}

export function parsePalette(raw: string | null): PaletteChoice {
  if (raw === 'custom') return raw;
  return SURFACE_PALETTES.find((palette) => palette.id === raw)?.id ?? 'default';
}

export function parseAccentChoice(raw: string | null): AccentChoice {
  if (raw === 'auto' || raw === 'custom') return raw;
  return (raw !== null && findAccentPreset(raw)?.id) || 'auto';
}

/** A stored colour as written (either case) when valid, else the default. */
export function parseStoredColor(raw: string | null, fallback: string): string {
  return isValidHexColor(raw) ? raw : fallback;
}

/** The five theme keys, each with how its stored text becomes a choice. */
const THEME_KEYS: { [K in keyof ThemeChoices]: [StorageKey, (raw: string | null) => ThemeChoices[K]] } = {
  preference: [STORAGE_KEYS.colorScheme, parsePreference],
  palette: [STORAGE_KEYS.surfacePalette, parsePalette],
  customBg: [STORAGE_KEYS.customBackground, (raw) => parseStoredColor(raw, DEFAULT_CUSTOM_BG)],
  accentPreset: [STORAGE_KEYS.accentPreset, parseAccentChoice],
  customAccent: [STORAGE_KEYS.customAccent, (raw) => parseStoredColor(raw, DEFAULT_CUSTOM_ACCENT)],
};

export function readThemeChoices(): ThemeChoices {
  return {
    preference: THEME_KEYS.preference[1](readStorage(THEME_KEYS.preference[0], null)),
    palette: THEME_KEYS.palette[1](readStorage(THEME_KEYS.palette[0], null)),
    customBg: THEME_KEYS.customBg[1](readStorage(THEME_KEYS.customBg[0], null)),
    accentPreset: THEME_KEYS.accentPreset[1](readStorage(THEME_KEYS.accentPreset[0], null)),
    customAccent: THEME_KEYS.customAccent[1](readStorage(THEME_KEYS.customAccent[0], null)),
  };
}

/**
 * After a storage event from another document: re-reads the changed key when it is one of the
 * five, else answers `choices` itself (same object, so a state setter can skip the update). A null
 * key (storage cleared) re-reads all five.
 */
export function rereadThemeKey(choices: ThemeChoices, key: string | null): ThemeChoices {
  if (key === null) return readThemeChoices();
  for (const name of Object.keys(THEME_KEYS) as (keyof ThemeChoices)[]) {
    const [storageKey, parse] = THEME_KEYS[name];
    if (storageKey === key) return { ...choices, [name]: parse(readStorage(storageKey, null)) };
  }
  return choices;
}

// The setters below store first and answer the next choices; a failed write still changes the
// page's state, it only is not remembered.

export function choosePreference(choices: ThemeChoices, preference: ThemePreference): ThemeChoices {
  writeStorage(STORAGE_KEYS.colorScheme, preference === 'system' ? null : preference);
  return { ...choices, preference };
}

export function choosePalette(choices: ThemeChoices, palette: PaletteChoice): ThemeChoices {
  writeStorage(STORAGE_KEYS.surfacePalette, palette === 'default' ? null : palette);
  return { ...choices, palette };
}

/** Picking a custom background also switches the palette to "custom". */
export function chooseCustomBg(choices: ThemeChoices, color: string): ThemeChoices {
  const customBg = isValidHexColor(color) ? color : DEFAULT_CUSTOM_BG;
  writeStorage(STORAGE_KEYS.customBackground, customBg);
  writeStorage(STORAGE_KEYS.surfacePalette, 'custom');
  return { ...choices, customBg, palette: 'custom' };
}

/** Only the accent choice changes: a custom colour stays stored for the next time. */
export function chooseAccentPreset(choices: ThemeChoices, accentPreset: AccentChoice): ThemeChoices {
  writeStorage(STORAGE_KEYS.accentPreset, accentPreset === 'auto' ? null : accentPreset);
  return { ...choices, accentPreset };
}

/** Picking a custom accent also switches the accent choice to "custom". */
export function chooseCustomAccent(choices: ThemeChoices, color: string): ThemeChoices {
  const customAccent = isValidHexColor(color) ? color : DEFAULT_CUSTOM_ACCENT;
  writeStorage(STORAGE_KEYS.customAccent, customAccent);
  writeStorage(STORAGE_KEYS.accentPreset, 'custom');
  return { ...choices, customAccent, accentPreset: 'custom' };
}

export function resolveTheme(preference: ThemePreference, systemTheme: ResolvedTheme): ResolvedTheme {
  return preference === 'system' ? systemTheme : preference;
}

/**
 * The quick toggle flips what is shown; landing on the system's own theme goes back to following
 * the system instead of pinning it.
 */
export function toggleQuickPreference(preference: ThemePreference, systemTheme: ResolvedTheme): ThemePreference {
  const target: ResolvedTheme = resolveTheme(preference, systemTheme) === 'dark' ? 'light' : 'dark';
  return target === systemTheme ? 'system' : target;
}

/** Content of the meta element named "color-scheme". */
export function colorSchemeMetaContent(preference: ThemePreference): string {
  return preference === 'system' ? 'light dark' : preference;
}

/** The native window frame's theme; null follows the system. */
export function windowThemeFor(preference: ThemePreference): ResolvedTheme | null {
  return preference === 'system' ? null : preference;
}

/** Below this luminance a colour counts as a dark surface (white text on it). */
export const DARK_SURFACE_LUMINANCE = 0.35;
/** Above this luminance an accent gets dark text on its buttons. */
export const DARK_TEXT_ON_ACCENT_LUMINANCE = 0.42;

export const BACKGROUND_PROPERTIES = [
  '--bg-canvas',
  '--bg-surface',
  '--bg-elevated',
  '--glass-bg',
  '--text-primary',
  '--text-secondary',
  '--text-muted',
  '--border-subtle',
  '--border-strong',
] as const;
export const ACCENT_PROPERTIES = ['--accent', '--accent-text', '--accent-contrast'] as const;

export type ThemeProperty = (typeof BACKGROUND_PROPERTIES)[number] | (typeof ACCENT_PROPERTIES)[number];

/** Every inline property the theme owns: a value to set, or null to remove it (the style sheet applies). */
export type ThemeProperties = Record<ThemeProperty, string | null>;

export interface ThemeAppearanceInput {
  palette: PaletteChoice;
  customBg: string;
  accentPreset: AccentChoice;
  customAccent: string;
  resolved: ResolvedTheme;
}

export interface ThemeAppearance {
  /** The root element's data attribute `palette` ("default" and "custom" included). */
  palette: PaletteChoice;
  properties: ThemeProperties;
}

function backgroundProperties(palette: PaletteChoice, bg: string): Record<(typeof BACKGROUND_PROPERTIES)[number], string | null> {
  if (palette !== 'custom' || !isValidHexColor(bg)) {
    return Object.fromEntries(BACKGROUND_PROPERTIES.map((name) => [name, null])) as Record<
      (typeof BACKGROUND_PROPERTIES)[number],
      null
    >;
  }
  // The colour's own lightness picks the text colours, whatever the theme preference says.
  const dark = relativeLuminance(bg) < DARK_SURFACE_LUMINANCE;
  return {
    '--bg-canvas': bg,
    '--bg-surface': dark ? `color-mix(in srgb, ${bg} 88%, #ffffff)` : `color-mix(in srgb, ${bg} 16%, #ffffff)`,
    '--bg-elevated': dark ? `color-mix(in srgb, ${bg} 80%, #ffffff)` : `color-mix(in srgb, ${bg} 88%, #000000)`,
    '--glass-bg': `color-mix(in srgb, ${bg} 80%, transparent)`,
    '--text-primary': dark ? '#ffffff' : '#111114',
    '--text-secondary': dark ? '#d4d4de' : '#33333b',
    '--text-muted': dark ? '#b2b2c2' : '#4b4b56',
    '--border-subtle': dark ? 'rgba(255, 255, 255, 0.14)' : 'rgba(0, 0, 0, 0.12)',
    '--border-strong': dark ? 'rgba(255, 255, 255, 0.24)' : 'rgba(0, 0, 0, 0.24)',
  };
}

function accentProperties(input: ThemeAppearanceInput): Record<(typeof ACCENT_PROPERTIES)[number], string | null> {
  const none = { '--accent': null, '--accent-text': null, '--accent-contrast': null };
  const { accentPreset, customAccent, resolved } = input;
  if (accentPreset === 'custom') {
    if (!isValidHexColor(customAccent)) return none;
    const darkSurface =
      input.palette === 'custom' ? relativeLuminance(input.customBg) < DARK_SURFACE_LUMINANCE : resolved === 'dark';
    return {
      '--accent': customAccent,
      '--accent-text': darkSurface
        ? `color-mix(in srgb, ${customAccent} 55%, #ffffff)`
        : `color-mix(in srgb, ${customAccent} 85%, #000000)`,
      '--accent-contrast': relativeLuminance(customAccent) > DARK_TEXT_ON_ACCENT_LUMINANCE ? '#090d16' : '#ffffff',
    };
  }
  const preset = accentPreset === 'auto' ? undefined : findAccentPreset(accentPreset);
  if (!preset) return none;
  const dark = resolved === 'dark';
  return {
    '--accent': dark ? preset.dark : preset.light,
    '--accent-text': dark ? preset.textDark : preset.light,
    '--accent-contrast': dark ? preset.contrastDark : '#ffffff',
  };
}

/** The root element's palette attribute and inline theme properties for a state. */
export function themeAppearance(input: ThemeAppearanceInput): ThemeAppearance {
  return {
    palette: input.palette,
    properties: { ...backgroundProperties(input.palette, input.customBg), ...accentProperties(input) },
  };
}

/** Writes an appearance onto the root element: the palette attribute, then each property set or removed. */
export function applyThemeAppearance(root: HTMLElement, appearance: ThemeAppearance): void {
  root.dataset.palette = appearance.palette;
  for (const [name, value] of Object.entries(appearance.properties)) {
    if (value === null) root.style.removeProperty(name);
    else root.style.setProperty(name, value);
  }
}
