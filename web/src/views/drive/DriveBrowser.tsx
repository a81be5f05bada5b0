// `DriveBrowser`: the page's view of the user's Google Drive, rendered by the shell twice — mode
// "drive" (My Drive, kind chips, the local pane beside it in a resizable split) and mode "shared"
// (the four spaces behind a switcher). Both instances share the module-level listing cache of
// listingCache.ts, so a folder loaded in one tab shows at once in the other.
//
// Whose Drive it shows is `useDriveAccount`'s: the trail, and the key on which the Drive pane of
// one sign-in session (DrivePane.tsx: the listing and everything it shows) is mounted, so a new
// session drops all of it at once. The browser itself keeps the layout (split, ratio, local pane),
// the view's preferences and the sign-in panel, and tells the shell the open folder.
import { Folder } from 'lucide-react';
import {
  useCallback,
  useEffect,
  useRef,
  useState,
  type KeyboardEvent as ReactKeyboardEvent,
  type PointerEvent as ReactPointerEvent,
} from 'react';
import { GoogleSignInButton } from '../../components/GoogleSignInButton';
import type { CompressUploadRequest } from '../../lib/types';
import { readStorage, STORAGE_KEYS, writeStorage } from '../../lib/storage';
import { LocalBrowser } from '../local/LocalBrowser';
import type { DriveFolder } from '../shell/shellModel';
import type { DriveKind, SizeFilter, SortState } from './driveFilters';
import type { DriveMode } from './driveHost';
import { clampSplitRatio, parseSplitRatio, ratioAtPointer, SPLIT_DEFAULT, SPLIT_MAX, SPLIT_MIN } from './driveLayout';
import { DrivePane, type DrivePanePrefs, type LocalHandOffs } from './DrivePane';
import { canTakeFiles, trailPathLabel } from './driveTrail';
import { useDriveAccount, type TrailUpdate } from './useDriveAccount';
import './drive.css';

export interface DriveBrowserProps {
  mode?: DriveMode;
  authenticated: boolean;
  accountEmail: string | null;
  /**
   * The sign-in status's session: a new one is a new account session, named or not. Null only
   * when a status names none; the views' calls then name none either.
   */
  session: string | null;
  authBusy: boolean;
  isActive?: boolean;
  onRequireAuth: () => void;
  onTransfersEnqueued: () => void;
  /**
   * Mode "drive" only: the open folder, the target of files dropped on the window, with the
   * session it was opened in.
   */
  onCurrentFolderChange?: (folder: DriveFolder, session: string | null) => void;
}

export function DriveBrowser({
  mode = 'drive',
  authenticated,
  accountEmail,
  session,
  authBusy,
  isActive = true,
  onRequireAuth,
  onTransfersEnqueued,
  onCurrentFolderChange,
}: DriveBrowserProps) {
  const account = useDriveAccount(mode, { authenticated, session, userEmail: accountEmail });
  const { viewKey, trail, setTrail } = account;
  const setPaneTrail = useCallback((update: TrailUpdate) => setTrail(viewKey, update), [setTrail, viewKey]);

  const [view, setView] = useState<'grid' | 'list'>(() =>
    readStorage(STORAGE_KEYS.driveViewMode, null) === 'grid' ? 'grid' : 'list',
  );
  const [kind, setKind] = useState<DriveKind>('all');
  const [sizeFilter, setSizeFilter] = useState<SizeFilter>('all');
  const [sort, setSort] = useState<SortState>({ key: 'name', direction: 'ascending' });
  const [split, setSplit] = useState(() => readStorage(STORAGE_KEYS.splitView, null) !== '0');
  const [ratio, setRatio] = useState(() => parseSplitRatio(readStorage(STORAGE_KEYS.splitRatio, null)));
  const [resizing, setResizing] = useState(false);
  const [localPath, setLocalPath] = useState('');
  const toggleSplit = useCallback(() => setSplit((value) => !value), []);
  const prefs: DrivePanePrefs = {
    view,
    setView,
    kind,
    setKind,
    sizeFilter,
    setSizeFilter,
    sort,
    setSort,
    split,
    toggleSplit,
  };

  // The pane of the session shown lends the local pane its operations and its busy flag; a pane
  // that is gone says nothing.
  const handOffs = useRef<LocalHandOffs | null>(null);
  const [paneBusy, setPaneBusy] = useState({ viewKey, busy: false });
  const onBusyChange = useCallback((busy: boolean) => setPaneBusy({ viewKey, busy }), [viewKey]);
  const busy = paneBusy.viewKey === viewKey && paneBusy.busy;
  const uploadLocalPaths = useCallback(async (paths: string[]) => handOffs.current?.uploadLocalPaths(paths), []);
  const syncLocalFolder = useCallback(async (path: string) => handOffs.current?.syncLocalFolder(path), []);
  const compressAndUpload = useCallback(
    async (request: CompressUploadRequest) => handOffs.current?.compressAndUpload(request),
    [],
  );

  const layoutRef = useRef<HTMLDivElement>(null);
  const openFolder = trail[trail.length - 1];
  const showSplit = mode === 'drive' && split;

  // ----- stored preferences and the shell's drop target -----

  useEffect(() => writeStorage(STORAGE_KEYS.driveViewMode, view), [view]);
  useEffect(() => {
    if (mode === 'drive') writeStorage(STORAGE_KEYS.splitView, split ? '1' : '0');
  }, [mode, split]);
  useEffect(() => {
    if (mode === 'drive') writeStorage(STORAGE_KEYS.splitRatio, String(ratio));
  }, [mode, ratio]);

  const folderChangeRef = useRef(onCurrentFolderChange);
  folderChangeRef.current = onCurrentFolderChange;
  useEffect(() => {
    const last = trail[trail.length - 1];
    folderChangeRef.current?.({ id: last.id, name: last.name, pathLabel: trailPathLabel(trail) }, account.session);
  }, [trail, account.session]);

  // ----- split resizing -----

  useEffect(() => {
    if (!resizing) return;
    const onMove = (event: PointerEvent) => {
      const box = layoutRef.current?.getBoundingClientRect();
      if (!box) return;
      const next = ratioAtPointer(event.clientX, box.left, box.width);
      if (next !== null) setRatio(next);
    };
    const onEnd = () => setResizing(false);
    window.addEventListener('pointermove', onMove);
    window.addEventListener('pointerup', onEnd);
    window.addEventListener('pointercancel', onEnd);
    return () => {
      window.removeEventListener('pointermove', onMove);
      window.removeEventListener('pointerup', onEnd);
      window.removeEventListener('pointercancel', onEnd);
    };
  }, [resizing]);

  const startResize = (event: ReactPointerEvent) => {
    if (event.button !== 0) return;
    event.preventDefault();
    setResizing(true);
  };

  const resizeByKey = (event: ReactKeyboardEvent) => {
    if (event.key !== 'ArrowLeft' && event.key !== 'ArrowRight') return;
    event.preventDefault();
    setRatio((value) => clampSplitRatio(value + (event.key === 'ArrowLeft' ? -2 : 2)));
  };

  // ----- rendering -----

  if (!authenticated) {
    return (
      <div className="empty-state drive-signin">
        <Folder size={32} aria-hidden="true" />
        <p className="drive-signin-title">Bạn chưa đăng nhập Google Drive</p>
        <p className="field-desc">
          Đăng nhập tài khoản Google của bạn để duyệt thư mục, tải xuống đa luồng và upload trực tiếp vào thư mục chỉ
          định.
        </p>
        <GoogleSignInButton loading={authBusy} onClick={onRequireAuth} />
      </div>
    );
  }

  const layoutClass = ['drive-split-layout', showSplit ? 'is-split' : 'is-single', resizing && 'is-resizing']
    .filter(Boolean)
    .join(' ');
  return (
    <div
      className={layoutClass}
      ref={layoutRef}
      style={showSplit ? { gridTemplateColumns: `minmax(260px, ${ratio}fr) 10px minmax(260px, ${100 - ratio}fr)` } : undefined}
    >
      {showSplit && (
        <>
          <LocalBrowser
            targetDriveFolderName={openFolder.name}
            busy={busy}
            isActive={isActive}
            canSyncToDrive={canTakeFiles(openFolder.id)}
            onCurrentPathChange={setLocalPath}
            onUploadPaths={uploadLocalPaths}
            onSyncFolder={syncLocalFolder}
            onCompressAndUpload={compressAndUpload}
          />
          <div
            className="split-resizer"
            role="separator"
            aria-orientation="vertical"
            aria-label="Điều chỉnh tỷ lệ chia đôi"
            aria-valuenow={Math.round(ratio)}
            aria-valuemin={SPLIT_MIN}
            aria-valuemax={SPLIT_MAX}
            tabIndex={0}
            title="Kéo để thay đổi độ rộng hai khung (nhấp đúp để cân 50/50)"
            onPointerDown={startResize}
            onDoubleClick={() => setRatio(SPLIT_DEFAULT)}
            onKeyDown={resizeByKey}
          />
        </>
      )}
      <DrivePane
        key={viewKey}
        mode={mode}
        session={account.session}
        email={account.email}
        trail={trail}
        setTrail={setPaneTrail}
        isActive={isActive}
        prefs={prefs}
        localPath={localPath}
        onTransfersEnqueued={onTransfersEnqueued}
        handOffs={handOffs}
        onBusyChange={onBusyChange}
      />
    </div>
  );
}

export default DriveBrowser;
