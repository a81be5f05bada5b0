// The application root: holds the state several views share (sign-in status, settings, transfers,
// live statistics and their history, the open tab, the Drive folder on screen, brand texts),
// loads it at start, follows the back-end events and the window's file drops, and renders the
// frame: sidebar, title bar, banners, zip cards, the four tab hosts, the OAuth and update dialogs,
// the drop overlay and the toasts. Mounted once by main.tsx.
import { CloudUpload, Moon, PanelLeft, Sun } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';
import { DismissibleError } from './components/DismissibleError';
import { GoogleSignInButton } from './components/GoogleSignInButton';
import { OAuthSetupDialog } from './components/OAuthSetupDialog';
import { Toaster } from './components/Toaster';
import { api, askStatusOnRefusal, isSessionEnded, sessionApi } from './lib/api';
import { errorText, markPageReady } from './lib/bridge';
import { useBackendEvent } from './lib/events';
import { STORAGE_KEYS, writeStorage } from './lib/storage';
import { toast } from './lib/toast';
import type { AppSettings, AuthStatus, TransferStats, TransferTask } from './lib/types';
import { PalettePicker } from './theme/PalettePicker';
import { useTheme } from './theme/useTheme';
import { DriveBrowser } from './views/drive/DriveBrowser';
import { UPLOAD_BLOCKED_TEXT } from './views/drive/driveTrail';
import { SettingsView } from './views/settings/SettingsView';
import { onShellDragDrop, type ShellDragDrop } from './views/shell/dragDrop';
import { DRAG_REGION_ATTR, onDragRegionDoubleClick, onDragRegionMouseDown } from './views/shell/dragRegion';
import { notifyQueueFinished } from './views/shell/notifications';
import {
  appendSample,
  countActive,
  dropTarget,
  dropToastMessage,
  INITIAL_AUTH,
  INITIAL_SETTINGS,
  INITIAL_STATS,
  isAppleOverlayPlatform,
  mergeTransferUpdate,
  readStartCollapsed,
  readStartTab,
  replaceLoadedTasks,
  shouldApplyStats,
  TAB_SCROLL_SELECTORS,
  tabTitleTexts,
  SHOWN_MY_DRIVE,
  type DriveFolder,
  type ShownDriveFolder,
} from './views/shell/shellModel';
import './views/shell/shell.css';
import { Sidebar } from './views/sidebar/Sidebar';
import { DEFAULT_BRAND_CONFIG, loadBrandConfig, saveBrandConfig, type BrandConfig, type TabKey } from './views/sidebar/brand';
import type { BandwidthSample } from './views/transfers/chart';
import { TransfersView } from './views/transfers/TransfersView';
import { UpdateModal } from './views/update/UpdateModal';
import { UpdateBanner, UpdatePill } from './views/update/UpdateNotices';
import { useUpdater } from './views/update/useUpdater';
import { ZipJobStack } from './views/zip/ZipJobStack';
import { useZipJobs } from './views/zip/useZipJobs';

const APPLE_OVERLAY =
  typeof navigator !== 'undefined' && isAppleOverlayPlatform(navigator.platform ?? '', navigator.userAgent ?? '');

export default function App() {
  const theme = useTheme();
  const updater = useUpdater();

  const [activeTab, setActiveTab] = useState<TabKey>(readStartTab);
  const [collapsed, setCollapsed] = useState(readStartCollapsed);
  const [brand, setBrand] = useState<BrandConfig>(loadBrandConfig);
  const [auth, setAuth] = useState<AuthStatus>(INITIAL_AUTH);
  const [settings, setSettings] = useState<AppSettings>(INITIAL_SETTINGS);
  const [tasks, setTasks] = useState<TransferTask[]>([]);
  const [stats, setStats] = useState<TransferStats>(INITIAL_STATS);
  const [history, setHistory] = useState<BandwidthSample[]>([]);
  const [oauthOpen, setOauthOpen] = useState(false);
  const [authBusy, setAuthBusy] = useState(false);
  const [globalError, setGlobalError] = useState<string | null>(null);
  const [dragging, setDragging] = useState(false);
  const [currentFolder, setCurrentFolder] = useState<ShownDriveFolder>(SHOWN_MY_DRIVE);
  const showDriveFolder = useCallback(
    (folder: DriveFolder, session: string | null) => setCurrentFolder({ folder, session }),
    [],
  );
  const dropPlace = dropTarget(activeTab, currentFolder, auth);

  // Read by the event handlers, which outlive any one render.
  const settingsRef = useRef(settings);
  settingsRef.current = settings;
  const lastStatsRef = useRef<TransferStats | null>(null);

  const scrollAreaRef = useRef<HTMLDivElement>(null);
  const hostRefs = {
    transfers: useRef<HTMLDivElement>(null),
    drive: useRef<HTMLDivElement>(null),
    shared: useRef<HTMLDivElement>(null),
    settings: useRef<HTMLDivElement>(null),
  };
  const scrollOffsets = useRef<Partial<Record<TabKey, number[]>>>({});

  // ----- loading -----

  const fullReload = useCallback(() => {
    Promise.all([api.getAuthStatus(), api.getSettings(), api.listTransfers()]).then(
      ([status, loadedSettings, list]) => {
        setAuth(status);
        setSettings(loadedSettings);
        setTasks((shown) => replaceLoadedTasks(shown, list));
      },
      (reason: unknown) => console.error('Failed to load initial state:', reason),
    );
  }, []);

  // Answers once the list is replaced (or the failure logged): the transfers view toasts after it.
  const refreshTransfers = useCallback(
    () =>
      api.listTransfers().then(
        (list) => setTasks((shown) => replaceLoadedTasks(shown, list)),
        (reason: unknown) => console.error('Failed to refresh transfers:', reason),
      ),
    [],
  );

  useEffect(() => fullReload(), [fullReload]);

  const zipJobs = useZipJobs(fullReload);

  // ----- back-end events -----

  useBackendEvent('transfer:update', ({ payload }) => {
    setTasks((list) => mergeTransferUpdate(list, payload));
  });

  useBackendEvent('transfer:stats', ({ payload }) => {
    const previous = lastStatsRef.current;
    lastStatsRef.current = payload;
    if (!shouldApplyStats(previous, payload)) return;
    setStats(payload);
    setHistory((samples) => appendSample(samples, payload));
  });

  useBackendEvent('transfer:queue_finished', () => {
    toast.success('Tất cả tác vụ truyền tải đã hoàn tất!');
    if (settingsRef.current.notifyOnComplete !== false) notifyQueueFinished();
  });

  // ----- sign-in and accounts -----

  const reloadStatus = useCallback(
    () =>
      api.getAuthStatus().then(setAuth, (reason: unknown) =>
        console.error('Failed to refresh the sign-in status:', reason),
      ),
    [],
  );

  // A status answers without the user while Google is out of reach; the next one carries it.
  useBackendEvent('auth:status_changed', () => void reloadStatus());

  // The back end refused a call of the session shown: it changed hands without a status reaching
  // the page (an account action that failed after the change), so the page asks for one.
  useEffect(() => askStatusOnRefusal(reloadStatus), [reloadStatus]);

  const startSignIn = useCallback(async () => {
    setGlobalError(null);
    if (!auth.configured) {
      setOauthOpen(true);
      return;
    }
    setAuthBusy(true);
    try {
      setAuth(await api.startOAuthLogin());
    } catch (reason) {
      setGlobalError(errorText(reason));
    } finally {
      setAuthBusy(false);
    }
  }, [auth.configured]);
  const signIn = useCallback(() => void startSignIn(), [startSignIn]);

  const switchAccount = useCallback(async (email: string) => {
    setGlobalError(null);
    setAuthBusy(true);
    try {
      const status = await api.switchGoogleAccount(email);
      setAuth(status);
      toast.success(`Đã chuyển sang ${status.userEmail || email}`);
    } catch (reason) {
      setGlobalError(errorText(reason));
    } finally {
      setAuthBusy(false);
    }
  }, []);

  const removeAccount = useCallback(async (email: string) => {
    setGlobalError(null);
    setAuthBusy(true);
    try {
      setAuth(await api.removeGoogleAccount(email));
      toast.info(`Đã gỡ tài khoản ${email}`);
    } catch (reason) {
      setGlobalError(errorText(reason));
    } finally {
      setAuthBusy(false);
    }
  }, []);

  const signOut = useCallback(async () => {
    setGlobalError(null);
    try {
      const status = await api.signOut();
      setAuth(status);
      // Another stored account may have become the active one.
      if (status.authenticated && status.userEmail) toast.info(`Đã chuyển sang ${status.userEmail}`);
    } catch (reason) {
      setGlobalError(errorText(reason));
    }
  }, []);

  // ----- tabs and scroll positions -----

  const scrollContainers = useCallback(
    (tab: TabKey): HTMLElement[] => {
      if (tab === 'settings') return scrollAreaRef.current ? [scrollAreaRef.current] : [];
      const host = hostRefs[tab].current;
      return host ? Array.from(host.querySelectorAll<HTMLElement>(TAB_SCROLL_SELECTORS[tab])) : [];
    },
    // The refs are stable objects.
    [],
  );

  const selectTab = useCallback(
    (tab: TabKey) => {
      if (tab === activeTab) return;
      scrollOffsets.current[activeTab] = scrollContainers(activeTab).map((element) => element.scrollTop);
      setActiveTab(tab);
    },
    [activeTab, scrollContainers],
  );

  useEffect(() => {
    writeStorage(STORAGE_KEYS.activeTab, activeTab);
    // After the host is shown, so that its containers can scroll again.
    const frame = requestAnimationFrame(() => {
      const remembered = scrollOffsets.current[activeTab] ?? [];
      scrollContainers(activeTab).forEach((element, index) => {
        element.scrollTop = remembered[index] ?? 0;
      });
    });
    return () => cancelAnimationFrame(frame);
  }, [activeTab, scrollContainers]);

  const onTransfersEnqueued = useCallback(() => {
    selectTab('transfers');
    void refreshTransfers();
  }, [selectTab, refreshTransfers]);

  // ----- file drops -----

  const handleDrag = useCallback(
    async (drag: ShellDragDrop) => {
      if (drag.type === 'enter' || drag.type === 'over') {
        setDragging(true);
        return;
      }
      setDragging(false);
      if (drag.type !== 'drop' || drag.paths.length === 0) return;
      if (!auth.authenticated) {
        await startSignIn();
        return;
      }
      const target = dropPlace;
      if (target === null) {
        toast.info(UPLOAD_BLOCKED_TEXT);
        return;
      }
      // Into the Drive tab's folder only while its session lasts: else it may be another account's.
      const calls = target === currentFolder.folder ? sessionApi(currentFolder.session) : api;
      try {
        await calls.enqueueUploads(drag.paths, target.id);
        toast.success(dropToastMessage(drag.paths.length, target.name));
        selectTab('transfers');
        fullReload();
      } catch (reason) {
        // Refused because that session ended (a drop before this handler follows the new status):
        // the folder was another session's, and nothing of it shows.
        if (!isSessionEnded(reason)) setGlobalError(errorText(reason));
      }
    },
    [dropPlace, currentFolder, auth.authenticated, startSignIn, selectTab, fullReload],
  );

  useEffect(() => {
    const subscribed = onShellDragDrop((drag) => void handleDrag(drag));
    return () => {
      subscribed.then(
        (unlisten) => unlisten(),
        () => undefined,
      );
    };
  }, [handleDrag]);

  // ----- sidebar, brand -----

  const toggleSidebar = useCallback(() => setCollapsed((value) => !value), []);

  useEffect(() => {
    writeStorage(STORAGE_KEYS.sidebarCollapsed, collapsed ? '1' : '0');
  }, [collapsed]);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key.toLowerCase() !== 's' || !event.altKey || !(event.metaKey || event.ctrlKey)) return;
      event.preventDefault();
      toggleSidebar();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [toggleSidebar]);

  useEffect(() => {
    saveBrandConfig(brand);
  }, [brand]);

  // Last effect of the root: every listener above is in place before the shell sends events.
  // Sent from the first frame after mount (main.tsx runs the mount's effects before that frame).
  useEffect(() => {
    const frame = requestAnimationFrame(() => void markPageReady());
    return () => cancelAnimationFrame(frame);
  }, []);

  // ----- frame -----

  const titles = tabTitleTexts(brand, DEFAULT_BRAND_CONFIG, activeTab);
  const activeCount = countActive(tasks, zipJobs.compressingCount);
  const dark = theme.resolved === 'dark';
  const shellClass = ['app-shell', APPLE_OVERLAY && 'is-macos-overlay', collapsed && 'is-sidebar-collapsed']
    .filter(Boolean)
    .join(' ');
  const sidebarLabel = collapsed ? 'Hiện thanh bên' : 'Thu gọn thanh bên';

  return (
    <div className={shellClass}>
      <Sidebar
        activeTab={activeTab}
        onSelectTab={selectTab}
        brand={brand}
        auth={auth}
        stats={stats}
        activeCount={activeCount}
        authBusy={authBusy}
        onQuickSignIn={signIn}
        onSwitchAccount={(email) => void switchAccount(email)}
        onRemoveAccount={(email) => void removeAccount(email)}
        onSignOut={() => void signOut()}
      />

      <main className="main-content">
        <header
          className="topbar"
          {...DRAG_REGION_ATTR}
          onMouseDown={onDragRegionMouseDown}
          onDoubleClick={onDragRegionDoubleClick}
        >
          <div className="topbar-title-group" {...DRAG_REGION_ATTR}>
            <button
              type="button"
              className="btn btn-sm btn-icon"
              aria-label={sidebarLabel}
              title={`${sidebarLabel} (Cmd+Opt+S)`}
              aria-pressed={collapsed}
              onClick={toggleSidebar}
            >
              <PanelLeft size={15} aria-hidden="true" />
            </button>
            <div className="topbar-titles" {...DRAG_REGION_ATTR}>
              <h1 className="truncate" {...DRAG_REGION_ATTR}>
                {titles.title}
              </h1>
              {titles.subtitle !== null && (
                <div className="topbar-sub truncate" {...DRAG_REGION_ATTR}>
                  {titles.subtitle}
                </div>
              )}
            </div>
          </div>
          <div className="topbar-actions">
            <UpdatePill updater={updater} />
            <PalettePicker theme={theme} />
            <button
              type="button"
              className="btn btn-sm"
              title={dark ? 'Chuyển sang giao diện nền sáng' : 'Chuyển sang giao diện nền tối'}
              onClick={theme.toggleQuick}
            >
              {dark ? <Sun size={14} aria-hidden="true" /> : <Moon size={14} aria-hidden="true" />}
              {dark ? 'Nền sáng' : 'Nền tối'}
            </button>
            {!auth.authenticated && <GoogleSignInButton size="sm" loading={authBusy} onClick={signIn} />}
          </div>
        </header>

        {activeTab === 'transfers' && <ZipJobStack zipJobs={zipJobs} />}

        <div className="scroll-area" ref={scrollAreaRef}>
          {globalError !== null && (
            <DismissibleError message={globalError} onDismiss={() => setGlobalError(null)} />
          )}

          <UpdateBanner updater={updater} />

          {!auth.authenticated && activeTab === 'transfers' && (
            <section className="signin-banner">
              <div className="signin-banner-text">
                <strong>Đăng nhập tài khoản Google để bắt đầu tăng tốc Upload &amp; Download</strong>
                <p className="field-desc">
                  {auth.configured
                    ? 'Chỉ cần 1 chạm — trình duyệt sẽ mở để bạn chọn tài khoản Google Drive và cấp quyền an toàn qua OAuth 2.0 PKCE.'
                    : 'Bản build dev chưa nhúng sẵn OAuth Client ID. Bấm nút bên cạnh để thiết lập 1 lần (hoặc điền vào .env.local cho khách hàng dùng 1 chạm).'}
                </p>
              </div>
              <GoogleSignInButton loading={authBusy} onClick={signIn} />
            </section>
          )}

          <div className="tab-host" data-tab="transfers" hidden={activeTab !== 'transfers'} ref={hostRefs.transfers}>
            <TransfersView
              tasks={tasks}
              stats={stats}
              history={history}
              isDragging={dragging}
              authenticated={auth.authenticated}
              settings={settings}
              onSettingsChange={setSettings}
              onRequireAuth={signIn}
              onRefresh={refreshTransfers}
            />
          </div>
          <div className="tab-host drive-tab-host" data-tab="drive" hidden={activeTab !== 'drive'} ref={hostRefs.drive}>
            <DriveBrowser
              mode="drive"
              authenticated={auth.authenticated}
              accountEmail={auth.userEmail}
              session={auth.session}
              authBusy={authBusy}
              isActive={activeTab === 'drive'}
              onRequireAuth={signIn}
              onCurrentFolderChange={showDriveFolder}
              onTransfersEnqueued={onTransfersEnqueued}
            />
          </div>
          <div
            className="tab-host drive-tab-host"
            data-tab="shared"
            hidden={activeTab !== 'shared'}
            ref={hostRefs.shared}
          >
            <DriveBrowser
              mode="shared"
              authenticated={auth.authenticated}
              accountEmail={auth.userEmail}
              session={auth.session}
              authBusy={authBusy}
              isActive={activeTab === 'shared'}
              onRequireAuth={signIn}
              onTransfersEnqueued={onTransfersEnqueued}
            />
          </div>
          <div
            className="tab-host settings-tab-host"
            data-tab="settings"
            hidden={activeTab !== 'settings'}
            ref={hostRefs.settings}
          >
            <SettingsView
              settings={settings}
              auth={auth}
              updater={updater}
              brand={brand}
              onBrandChange={setBrand}
              themePreference={theme.preference}
              systemTheme={theme.systemTheme}
              resolvedTheme={theme.resolved}
              palette={theme.palette}
              customBg={theme.customBg}
              accentPreset={theme.accentPreset}
              customAccent={theme.customAccent}
              onThemeChange={theme.setPreference}
              onPaletteChange={theme.setPalette}
              onCustomBgChange={theme.setCustomBg}
              onAccentPresetChange={theme.setAccentPreset}
              onCustomAccentChange={theme.setCustomAccent}
              onSettingsUpdated={setSettings}
              onOpenSetup={() => setOauthOpen(true)}
            />
          </div>
        </div>
      </main>

      <OAuthSetupDialog open={oauthOpen} auth={auth} onClose={() => setOauthOpen(false)} onAuthUpdated={setAuth} />
      <UpdateModal updater={updater} />

      {dragging && dropPlace !== null && (
        <div className="global-drop-overlay" aria-hidden="true">
          <div className="global-drop-card">
            <CloudUpload size={26} className="global-drop-icon" />
            <div className="global-drop-title">
              Thả tệp hoặc thư mục để tải lên: <b>{dropPlace.pathLabel}</b>
            </div>
            <p className="field-desc">
              {auth.authenticated
                ? 'Tự động đẩy vào hàng đợi truyền tải đa luồng'
                : 'Bạn sẽ được mời đăng nhập Google trước khi tải lên'}
            </p>
          </div>
        </div>
      )}

      <Toaster />
    </div>
  );
}
