// The page's one theme state: the user's light/dark preference, background palette and accent,
// stored in local storage and written to the root element's theme variables. Held by `App`, which
// hands it to the title bar's palette popover and quick toggle and to the settings view.
//
// The window frame follows the preference through the shell; the page's own
// `prefers-color-scheme` keeps reporting the desktop's preference, so the system theme is read
// from that media query and followed live.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { setWindowTheme } from '../lib/bridge';
import {
  applyThemeAppearance,
  chooseAccentPreset,
  chooseCustomAccent,
  chooseCustomBg,
  choosePalette,
  choosePreference,
  colorSchemeMetaContent,
  readThemeChoices,
  rereadThemeKey,
  resolveTheme,
  themeAppearance,
  toggleQuickPreference,
  windowThemeFor,
  type AccentChoice,
  type PaletteChoice,
  type ResolvedTheme,
  type ThemeChoices,
  type ThemePreference,
} from './themeModel';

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

const DARK_QUERY = '(prefers-color-scheme: dark)';

function darkQuery(): MediaQueryList | null {
  try {
    return typeof window.matchMedia === 'function' ? window.matchMedia(DARK_QUERY) : null;
  } catch {
    return null;
  }
}

function readSystemTheme(): ResolvedTheme {
  return darkQuery()?.matches ? 'dark' : 'light';
}

/** The head's meta element named "color-scheme"; created when the document lacks it. */
function colorSchemeMeta(): HTMLMetaElement {
  let meta = document.head.querySelector<HTMLMetaElement>('meta[name="color-scheme"]');
  if (!meta) {
    meta = document.createElement('meta');
    meta.name = 'color-scheme';
    document.head.appendChild(meta);
  }
  return meta;
}

export function useTheme(): ThemeState {
  const [choices, setChoices] = useState<ThemeChoices>(readThemeChoices);
  const [systemTheme, setSystemTheme] = useState<ResolvedTheme>(readSystemTheme);
  const resolved = resolveTheme(choices.preference, systemTheme);

  // The setters store before the state changes, so they work on the newest choices directly
  // rather than inside a state updater (which React may run twice).
  const latest = useRef({ choices, systemTheme });
  latest.current = { choices, systemTheme };
  const commit = useCallback((change: (current: ThemeChoices) => ThemeChoices) => {
    const next = change(latest.current.choices);
    latest.current = { ...latest.current, choices: next };
    setChoices(next);
  }, []);

  useEffect(() => {
    const query = darkQuery();
    if (!query) return undefined;
    const follow = () => setSystemTheme(query.matches ? 'dark' : 'light');
    follow();
    // Older WebKit builds only know the deprecated listener form.
    if (typeof query.addEventListener === 'function') {
      query.addEventListener('change', follow);
      return () => query.removeEventListener('change', follow);
    }
    query.addListener(follow);
    return () => query.removeListener(follow);
  }, []);

  useEffect(() => {
    const onStorage = (event: StorageEvent) => {
      if (event.storageArea !== null && event.storageArea !== window.localStorage) return;
      commit((current) => rereadThemeKey(current, event.key));
    };
    window.addEventListener('storage', onStorage);
    return () => window.removeEventListener('storage', onStorage);
  }, [commit]);

  // Layout effects: the variables are in place before the frame that shows the new state.
  useLayoutEffect(() => {
    colorSchemeMeta().setAttribute('content', colorSchemeMetaContent(choices.preference));
  }, [choices.preference]);

  useEffect(() => {
    // Only the frame's colours depend on it: a shell that cannot theme its window changes nothing.
    setWindowTheme(windowThemeFor(choices.preference)).catch(() => undefined);
  }, [choices.preference]);

  const { palette, customBg, accentPreset, customAccent } = choices;
  useLayoutEffect(() => {
    applyThemeAppearance(
      document.documentElement,
      themeAppearance({ palette, customBg, accentPreset, customAccent, resolved }),
    );
  }, [palette, customBg, accentPreset, customAccent, resolved]);

  const setters = useMemo(
    () => ({
      setPreference: (preference: ThemePreference) => commit((current) => choosePreference(current, preference)),
      setPalette: (next: PaletteChoice) => commit((current) => choosePalette(current, next)),
      setCustomBg: (color: string) => commit((current) => chooseCustomBg(current, color)),
      setAccentPreset: (accent: AccentChoice) => commit((current) => chooseAccentPreset(current, accent)),
      setCustomAccent: (color: string) => commit((current) => chooseCustomAccent(current, color)),
      toggleQuick: () =>
        commit((current) =>
          choosePreference(current, toggleQuickPreference(current.preference, latest.current.systemTheme)),
        ),
    }),
    [commit],
  );

  return { ...choices, systemTheme, resolved, ...setters };
}
