// The settings tab: engine settings saved in one step, appearance, brand texts, the update card
// and the entry to the OAuth client dialog. The root mounts it once and keeps it mounted, so its
// sub-tab and unsaved edits live as long as the page. Engine and system values are edited on a
// local copy and applied with one `update_settings`; appearance and brand changes go straight to
// the root's callbacks.
import { useEffect, useRef, useState, type FormEvent } from 'react';
import { Palette, Save, SlidersVertical, Zap, type LucideIcon } from 'lucide-react';
import { api } from '../../lib/api';
import type { AppSettings, AuthStatus } from '../../lib/types';
import type { AccentChoice, PaletteChoice, ResolvedTheme, ThemePreference } from '../../theme/themeModel';
import type { BrandConfig, TabKey } from '../sidebar/brand';
import type { UpdaterState } from '../update/useUpdater';
import { AppearanceTab, type ColorMode } from './AppearanceTab';
import { EngineTab } from './EngineTab';
import { SystemTab } from './SystemTab';
import './settings.css';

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

type SubTab = 'engine' | 'appearance' | 'system';

const SUB_TABS: readonly { key: SubTab; label: string; Icon: LucideIcon }[] = [
  { key: 'engine', label: 'Tốc độ & Truyền tải', Icon: Zap },
  { key: 'appearance', label: 'Giao diện & Màu sắc', Icon: Palette },
  { key: 'system', label: 'Hệ thống & Cập nhật', Icon: SlidersVertical },
];

const SUCCESS_TEXT = 'Đã lưu và áp dụng cấu hình Ziror!';
const SUCCESS_VISIBLE_MS = 2500;

export function SettingsView(props: SettingsViewProps) {
  const { settings, onSettingsUpdated } = props;
  const [subTab, setSubTab] = useState<SubTab>('engine');
  // Kept here rather than in the appearance sub-tab, which is rebuilt on every visit: both last
  // for the page's lifetime.
  const [brandTab, setBrandTab] = useState<TabKey>('transfers');
  const [colorMode, setColorMode] = useState<ColorMode>('background');

  // The edit copy follows every new settings object from the root (after any save, here or in the
  // transfers view); unsaved edits are then dropped on purpose.
  const [source, setSource] = useState(settings);
  const [draft, setDraft] = useState(settings);
  if (source !== settings) {
    setSource(settings);
    setDraft(settings);
  }

  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [success, setSuccess] = useState<string | null>(null);
  // A ref, not the state, guards the save: two submits in the same tick both see `saving` false.
  const savingRef = useRef(false);
  const successTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      if (successTimer.current !== null) clearTimeout(successTimer.current);
    };
  }, []);

  const save = async (event: FormEvent) => {
    event.preventDefault();
    if (savingRef.current) return;
    savingRef.current = true;
    setSaving(true);
    setError(null);
    setSuccess(null);
    try {
      const saved = await api.updateSettings(draft);
      if (!mounted.current) return;
      // The back end clamps what it stores; the answer is what is in force now.
      setDraft(saved);
      onSettingsUpdated(saved);
      setSuccess(SUCCESS_TEXT);
      if (successTimer.current !== null) clearTimeout(successTimer.current);
      successTimer.current = setTimeout(() => {
        successTimer.current = null;
        setSuccess(null);
      }, SUCCESS_VISIBLE_MS);
    } catch (reason) {
      if (mounted.current) setError(String(reason));
    } finally {
      savingRef.current = false;
      if (mounted.current) setSaving(false);
    }
  };

  return (
    <form className="settings-view" onSubmit={save} noValidate>
      <div className="settings-header">
        <div className="settings-subtabs" role="tablist" aria-label="Nhóm cấu hình">
          {SUB_TABS.map(({ key, label, Icon }) => (
            <button
              key={key}
              type="button"
              role="tab"
              id={`settings-tab-${key}`}
              aria-selected={subTab === key}
              aria-controls="settings-panel"
              className={subTab === key ? 'settings-subtab active' : 'settings-subtab'}
              onClick={() => setSubTab(key)}
            >
              <Icon size={15} aria-hidden="true" />
              <span className="truncate">{label}</span>
            </button>
          ))}
        </div>
        <div className="settings-header-status">
          {error !== null && (
            <div className="error-banner settings-error" role="alert" title={error}>
              {error}
            </div>
          )}
          {success !== null && (
            <div className="settings-success" role="status">
              {success}
            </div>
          )}
          <button type="submit" className="btn btn-primary settings-save" disabled={saving}>
            <Save size={15} aria-hidden="true" />
            {saving ? 'Đang lưu...' : 'Lưu cấu hình'}
          </button>
        </div>
      </div>

      <div className="settings-grid" role="tabpanel" id="settings-panel" aria-labelledby={`settings-tab-${subTab}`}>
        {subTab === 'engine' && <EngineTab draft={draft} onDraftChange={setDraft} onError={setError} />}
        {subTab === 'appearance' && (
          <AppearanceTab
            {...props}
            colorMode={colorMode}
            onColorModeChange={setColorMode}
            brandTab={brandTab}
            onBrandTabChange={setBrandTab}
          />
        )}
        {subTab === 'system' && (
          <SystemTab
            draft={draft}
            onDraftChange={setDraft}
            auth={props.auth}
            updater={props.updater}
            onOpenSetup={props.onOpenSetup}
          />
        )}
      </div>
    </form>
  );
}
