import { afterEach, describe, expect, it, vi } from 'vitest';
import { STORAGE_KEYS } from '../src/lib/storage';
import {
  applyThemeAppearance,
  chooseAccentPreset,
  chooseCustomAccent,
  chooseCustomBg,
  choosePalette,
  choosePreference,
  colorSchemeMetaContent,
  DEFAULT_THEME_CHOICES,
  readThemeChoices,
  rereadThemeKey,
  resolveTheme,
  themeAppearance,
  toggleQuickPreference,
  windowThemeFor,
  type ThemeAppearanceInput,
  type ThemeChoices,
  type ThemePreference,
} from '../src/theme/themeModel';

afterEach(() => {
  vi.restoreAllMocks();
  window.localStorage.clear();
  document.documentElement.removeAttribute('style');
  document.documentElement.removeAttribute('data-palette');
});

const store = (entries: Record<string, string>) => {
  for (const [key, value] of Object.entries(entries)) window.localStorage.setItem(key, value);
};

describe('reading the stored choices', () => {
  it('gives the defaults on empty storage', () => {
    expect(readThemeChoices()).toEqual({
      preference: 'system',
      palette: 'default',
      customBg: '#eef4fb',
      accentPreset: 'auto',
      customAccent: '#0369a1',
    });
  });

  it.each<[Record<string, string>, Partial<ThemeChoices>]>([
    [{ 'color-scheme': 'dark' }, { preference: 'dark' }],
    [{ 'color-scheme': 'light' }, { preference: 'light' }],
    [{ 'color-scheme': 'system' }, { preference: 'system' }],
    [{ 'color-scheme': 'Dark' }, { preference: 'system' }],
    [{ 'zephlane-surface-palette': 'midnight' }, { palette: 'midnight' }],
    [{ 'zephlane-surface-palette': 'custom' }, { palette: 'custom' }],
    [{ 'zephlane-surface-palette': 'sunset' }, { palette: 'default' }],
    [{ 'zephlane-surface-palette': '' }, { palette: 'default' }],
    [{ 'zephlane-custom-bg': '#141417' }, { customBg: '#141417' }],
    [{ 'zephlane-custom-bg': '#ABCDEF' }, { customBg: '#ABCDEF' }],
    [{ 'zephlane-custom-bg': '141417' }, { customBg: '#eef4fb' }],
    [{ 'zephlane-accent-preset': 'amber' }, { accentPreset: 'amber' }],
    [{ 'zephlane-accent-preset': 'custom' }, { accentPreset: 'custom' }],
    [{ 'zephlane-accent-preset': 'auto' }, { accentPreset: 'auto' }],
    // A palette id is not an accent id.
    [{ 'zephlane-accent-preset': 'ocean' }, { accentPreset: 'auto' }],
    [{ 'zephlane-custom-accent': '#fbbf24' }, { customAccent: '#fbbf24' }],
    [{ 'zephlane-custom-accent': '#fbbf2' }, { customAccent: '#0369a1' }],
  ])('%j', (stored, expected) => {
    store(stored);
    expect(readThemeChoices()).toEqual({ ...DEFAULT_THEME_CHOICES, ...expected });
  });

  it('gives the defaults when storage cannot be read', () => {
    store({ 'color-scheme': 'dark', 'zephlane-surface-palette': 'rose' });
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new DOMException('denied', 'SecurityError');
    });
    expect(readThemeChoices()).toEqual(DEFAULT_THEME_CHOICES);
  });

  it('re-reads only the key another document changed', () => {
    const before: ThemeChoices = { ...DEFAULT_THEME_CHOICES, preference: 'dark' };
    store({ 'zephlane-surface-palette': 'teal', 'zephlane-accent-preset': 'rose' });
    expect(rereadThemeKey(before, 'zephlane-surface-palette')).toEqual({ ...before, palette: 'teal' });
    expect(rereadThemeKey(before, 'zephlane-split-ratio')).toBe(before);
    // "color-scheme" was removed elsewhere: back to following the system.
    expect(rereadThemeKey(before, 'color-scheme')).toEqual({ ...before, preference: 'system' });
    expect(rereadThemeKey(before, null)).toEqual({
      ...DEFAULT_THEME_CHOICES,
      palette: 'teal',
      accentPreset: 'rose',
    });
  });
});

describe('storing the choices', () => {
  it.each<[ThemePreference, string | null]>([
    ['dark', 'dark'],
    ['light', 'light'],
    ['system', null],
  ])('preference %s stores %j', (preference, stored) => {
    store({ 'color-scheme': 'light' });
    expect(choosePreference(DEFAULT_THEME_CHOICES, preference).preference).toBe(preference);
    expect(window.localStorage.getItem(STORAGE_KEYS.colorScheme)).toBe(stored);
  });

  it.each([
    ['warm', 'warm'],
    ['custom', 'custom'],
    ['default', null],
  ] as const)('palette %s stores %j', (palette, stored) => {
    store({ 'zephlane-surface-palette': 'rose' });
    expect(choosePalette(DEFAULT_THEME_CHOICES, palette).palette).toBe(palette);
    expect(window.localStorage.getItem(STORAGE_KEYS.surfacePalette)).toBe(stored);
  });

  it.each([
    ['#141417', '#141417'],
    ['#nothex', '#eef4fb'],
  ])('a custom background %s becomes %s and switches the palette to custom', (color, kept) => {
    const next = chooseCustomBg({ ...DEFAULT_THEME_CHOICES, palette: 'ocean' }, color);
    expect(next).toEqual({ ...DEFAULT_THEME_CHOICES, palette: 'custom', customBg: kept });
    expect(readThemeChoices()).toEqual(next);
  });

  it.each([
    ['#fbbf24', '#fbbf24'],
    ['', '#0369a1'],
  ])('a custom accent %j becomes %s and switches the accent to custom', (color, kept) => {
    const next = chooseCustomAccent({ ...DEFAULT_THEME_CHOICES, accentPreset: 'rose' }, color);
    expect(next).toEqual({ ...DEFAULT_THEME_CHOICES, accentPreset: 'custom', customAccent: kept });
    expect(readThemeChoices()).toEqual(next);
  });

  it('a preset after a custom accent replaces only the choice; the custom colour stays stored', () => {
    const custom = chooseCustomAccent(DEFAULT_THEME_CHOICES, '#fbbf24');
    const preset = chooseAccentPreset(custom, 'teal');
    expect(preset).toEqual({ ...custom, accentPreset: 'teal' });
    expect(readThemeChoices()).toEqual(preset);
    expect(readThemeChoices().customAccent).toBe('#fbbf24');
    chooseAccentPreset(preset, 'auto');
    expect(window.localStorage.getItem(STORAGE_KEYS.accentPreset)).toBeNull();
  });

  it('the default palette after a custom one removes only the palette key; the colour stays stored', () => {
    const custom = chooseCustomBg(DEFAULT_THEME_CHOICES, '#141417');
    const back = choosePalette(custom, 'default');
    expect(window.localStorage.getItem(STORAGE_KEYS.surfacePalette)).toBeNull();
    expect(readThemeChoices()).toEqual(back);
    expect(back.customBg).toBe('#141417');
  });

  it('keeps the new state when storage refuses the write', () => {
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    expect(chooseCustomBg(DEFAULT_THEME_CHOICES, '#141417')).toMatchObject({ palette: 'custom', customBg: '#141417' });
    expect(window.localStorage.getItem(STORAGE_KEYS.customBackground)).toBeNull();
  });
});

describe('preference, system theme and the quick toggle', () => {
  it.each<[ThemePreference, 'light' | 'dark', 'light' | 'dark', ThemePreference]>([
    ['system', 'dark', 'dark', 'light'],
    ['system', 'light', 'light', 'dark'],
    ['light', 'dark', 'light', 'system'],
    ['light', 'light', 'light', 'dark'],
    ['dark', 'dark', 'dark', 'light'],
    ['dark', 'light', 'dark', 'system'],
  ])('preference %s with system %s: resolved %s, toggled to %s', (preference, system, resolved, toggled) => {
    expect(resolveTheme(preference, system)).toBe(resolved);
    expect(toggleQuickPreference(preference, system)).toBe(toggled);
  });

  it('toggles twice under a dark system: light, then back to following the system', () => {
    let choices = choosePreference(DEFAULT_THEME_CHOICES, toggleQuickPreference('system', 'dark'));
    expect(choices.preference).toBe('light');
    expect(window.localStorage.getItem(STORAGE_KEYS.colorScheme)).toBe('light');
    choices = choosePreference(choices, toggleQuickPreference(choices.preference, 'dark'));
    expect(choices.preference).toBe('system');
    expect(window.localStorage.getItem(STORAGE_KEYS.colorScheme)).toBeNull();
  });

  it.each<[ThemePreference, string, 'light' | 'dark' | null]>([
    ['system', 'light dark', null],
    ['light', 'light', 'light'],
    ['dark', 'dark', 'dark'],
  ])('%s: meta content %j, window theme %j', (preference, meta, windowTheme) => {
    expect(colorSchemeMetaContent(preference)).toBe(meta);
    expect(windowThemeFor(preference)).toBe(windowTheme);
  });
});

const base: ThemeAppearanceInput = {
  palette: 'default',
  customBg: '#eef4fb',
  accentPreset: 'auto',
  customAccent: '#0369a1',
  resolved: 'light',
};

const NO_BACKGROUND = {
  '--bg-canvas': null,
  '--bg-surface': null,
  '--bg-elevated': null,
  '--glass-bg': null,
  '--text-primary': null,
  '--text-secondary': null,
  '--text-muted': null,
  '--border-subtle': null,
  '--border-strong': null,
};
const NO_ACCENT = { '--accent': null, '--accent-text': null, '--accent-contrast': null };

describe('inline properties of the root element', () => {
  it('leaves everything to the style sheet for a named palette with the automatic accent', () => {
    expect(themeAppearance({ ...base, palette: 'ocean', resolved: 'dark' })).toEqual({
      palette: 'ocean',
      properties: { ...NO_BACKGROUND, ...NO_ACCENT },
    });
  });

  it.each<['light' | 'dark', string]>([
    ['light', '#141417'],
    ['dark', '#141417'],
  ])('a dark custom background (%s preference) gets white text', (resolved, bg) => {
    expect(themeAppearance({ ...base, palette: 'custom', customBg: bg, resolved }).properties).toEqual({
      ...NO_ACCENT,
      '--bg-canvas': '#141417',
      '--bg-surface': 'color-mix(in srgb, #141417 88%, #ffffff)',
      '--bg-elevated': 'color-mix(in srgb, #141417 80%, #ffffff)',
      '--glass-bg': 'color-mix(in srgb, #141417 80%, transparent)',
      '--text-primary': '#ffffff',
      '--text-secondary': '#d4d4de',
      '--text-muted': '#b2b2c2',
      '--border-subtle': 'rgba(255, 255, 255, 0.14)',
      '--border-strong': 'rgba(255, 255, 255, 0.24)',
    });
  });

  it('a light custom background gets dark text even under the dark preference', () => {
    expect(themeAppearance({ ...base, palette: 'custom', customBg: '#eef4fb', resolved: 'dark' }).properties).toEqual({
      ...NO_ACCENT,
      '--bg-canvas': '#eef4fb',
      '--bg-surface': 'color-mix(in srgb, #eef4fb 16%, #ffffff)',
      '--bg-elevated': 'color-mix(in srgb, #eef4fb 88%, #000000)',
      '--glass-bg': 'color-mix(in srgb, #eef4fb 80%, transparent)',
      '--text-primary': '#111114',
      '--text-secondary': '#33333b',
      '--text-muted': '#4b4b56',
      '--border-subtle': 'rgba(0, 0, 0, 0.12)',
      '--border-strong': 'rgba(0, 0, 0, 0.24)',
    });
  });

  it.each([
    // Either side of luminance 0.35.
    ['#9f9f9f', '#ffffff'],
    ['#a0a0a0', '#111114'],
  ])('custom background %s -> primary text %s', (bg, text) => {
    expect(themeAppearance({ ...base, palette: 'custom', customBg: bg }).properties['--text-primary']).toBe(text);
  });

  it('removes the background properties for an invalid custom colour', () => {
    expect(themeAppearance({ ...base, palette: 'custom', customBg: '#14141' }).properties).toEqual({
      ...NO_BACKGROUND,
      ...NO_ACCENT,
    });
  });

  it('shows the default custom colour for a stored custom palette with an invalid stored colour', () => {
    store({ 'zephlane-surface-palette': 'custom', 'zephlane-custom-bg': 'blue' });
    const choices = readThemeChoices();
    expect(themeAppearance({ ...choices, resolved: 'light' }).properties['--bg-canvas']).toBe('#eef4fb');
  });

  it.each<[Partial<ThemeAppearanceInput>, string, string, string]>([
    // Luminance 0.58 > 0.42: dark text on the buttons; light custom surface.
    [{ customAccent: '#fbbf24' }, '#fbbf24', 'color-mix(in srgb, #fbbf24 85%, #000000)', '#090d16'],
    // Luminance 0.41: the pill already says black text, the buttons keep white.
    [{ customAccent: '#22c55e' }, '#22c55e', 'color-mix(in srgb, #22c55e 85%, #000000)', '#ffffff'],
    // Either side of 0.42.
    [{ customAccent: '#adadad' }, '#adadad', 'color-mix(in srgb, #adadad 85%, #000000)', '#ffffff'],
    [{ customAccent: '#aeaeae' }, '#aeaeae', 'color-mix(in srgb, #aeaeae 85%, #000000)', '#090d16'],
    // Named palettes: the resolved theme decides the surface.
    [{ resolved: 'dark' }, '#0369a1', 'color-mix(in srgb, #0369a1 55%, #ffffff)', '#ffffff'],
    [{ resolved: 'light' }, '#0369a1', 'color-mix(in srgb, #0369a1 85%, #000000)', '#ffffff'],
    // A custom background decides the surface, not the resolved theme.
    [
      { palette: 'custom', customBg: '#141417', resolved: 'light' },
      '#0369a1',
      'color-mix(in srgb, #0369a1 55%, #ffffff)',
      '#ffffff',
    ],
    [
      { palette: 'custom', customBg: '#eef4fb', resolved: 'dark' },
      '#0369a1',
      'color-mix(in srgb, #0369a1 85%, #000000)',
      '#ffffff',
    ],
  ])('custom accent with %j', (change, accent, accentText, contrast) => {
    const { properties } = themeAppearance({ ...base, accentPreset: 'custom', ...change });
    expect([properties['--accent'], properties['--accent-text'], properties['--accent-contrast']]).toEqual([
      accent,
      accentText,
      contrast,
    ]);
  });

  it('a custom accent choice with an invalid colour removes the accent properties', () => {
    expect(themeAppearance({ ...base, accentPreset: 'custom', customAccent: 'x' }).properties).toMatchObject(NO_ACCENT);
  });

  it.each([
    ['amber', 'light', '#b45309', '#b45309', '#ffffff'],
    ['amber', 'dark', '#d97706', '#fde68a', '#ffffff'],
    ['indigo', 'dark', '#6366f1', '#c7d2fe', '#ffffff'],
    ['blue', 'light', '#0062cc', '#0062cc', '#ffffff'],
  ] as const)('preset %s, %s theme', (accentPreset, resolved, accent, accentText, contrast) => {
    // A dark custom background does not change a preset: only the resolved theme does.
    const { properties } = themeAppearance({ ...base, palette: 'custom', customBg: '#141417', accentPreset, resolved });
    expect([properties['--accent'], properties['--accent-text'], properties['--accent-contrast']]).toEqual([
      accent,
      accentText,
      contrast,
    ]);
  });

  it('removes the accent properties for an id outside the table', () => {
    const input = { ...base, accentPreset: 'lime' } as unknown as ThemeAppearanceInput;
    expect(themeAppearance(input).properties).toMatchObject(NO_ACCENT);
  });
});

describe('applying to the root element', () => {
  const root = document.documentElement;

  it('sets the custom properties, then removes them when the palette goes back to default', () => {
    applyThemeAppearance(
      root,
      themeAppearance({ ...base, palette: 'custom', customBg: '#141417', accentPreset: 'custom', customAccent: '#fbbf24' }),
    );
    expect(root.dataset.palette).toBe('custom');
    expect(root.style.getPropertyValue('--bg-canvas')).toBe('#141417');
    expect(root.style.getPropertyValue('--text-primary')).toBe('#ffffff');
    expect(root.style.getPropertyValue('--accent-contrast')).toBe('#090d16');

    applyThemeAppearance(root, themeAppearance({ ...base, palette: 'default', customBg: '#141417' }));
    expect(root.dataset.palette).toBe('default');
    expect(root.style.getPropertyValue('--bg-canvas')).toBe('');
    expect(root.style.getPropertyValue('--text-primary')).toBe('');
    expect(root.style.getPropertyValue('--accent')).toBe('');
  });
});
