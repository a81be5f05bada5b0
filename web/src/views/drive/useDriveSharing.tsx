// Share links and the management actions of the shared tab: public links with a role, the
// share-result banner, the share history (one store for both tabs, see shareHistory.ts) with
// revoke, restore from the trash and emptying it. The browser places the returned pieces in its
// header, rows and body; async steps read its latest `DriveHost` through a ref.
import { Check, Copy, History, Loader2, RotateCcw, Share2, ShieldOff, Trash2, X } from 'lucide-react';
import { useCallback, useRef, useState, useSyncExternalStore, type ReactNode } from 'react';
import { isSessionEnded } from '../../lib/api';
import { errorText } from '../../lib/bridge';
import { toast } from '../../lib/toast';
import type { DriveFile, ShareLink } from '../../lib/types';
import { DriveDialog } from './DriveDialog';
import type { DriveHost } from './driveHost';
import {
  copyText,
  getShareHistory,
  mergeShareHistory,
  shareLinksText,
  subscribeShareHistory,
  updateShareHistory,
  type ShareRole,
} from './shareHistory';

export type { ShareRole } from './shareHistory';

export interface DriveSharing {
  sharing: boolean;
  shareItems: (items?: DriveFile[], role?: ShareRole) => Promise<void>;
  revokeLinks: (items: Pick<DriveFile, 'id' | 'name'>[]) => Promise<void>;
  restoreItems: (items?: DriveFile[]) => Promise<void>;
  /** The header's share button (null where a place offers none). */
  shareButton: ReactNode;
  /** The header's share-history button. */
  historyButton: ReactNode;
  /** "Khôi phục ({n})" and "Dọn sạch" in the trash list, else null. */
  trashButtons: ReactNode;
  /** A trash row's "Khôi phục" and permanent-delete actions. */
  trashRowActions: (item: DriveFile) => ReactNode;
  /** The share-result banner, shown below the error banner (null when none). */
  banner: ReactNode;
  /** True while the empty-trash or share-history dialog is open. */
  dialogOpen: boolean;
  dialogs: ReactNode;
}

interface ShareResult {
  links: ShareLink[];
  copied: boolean;
}

const quoted = (text: string) => `"${text}"`;

export function useDriveSharing(host: DriveHost, askDelete: (items?: DriveFile[]) => void): DriveSharing {
  const hostRef = useRef(host);
  hostRef.current = host;
  // Set at once, so a second click in the same tick finds the action already running.
  const busyRef = useRef(false);
  const sharingRef = useRef(false);
  const isBusy = () => busyRef.current || hostRef.current.busy;
  const setBusy = (busy: boolean) => {
    busyRef.current = busy;
    hostRef.current.setBusy(busy);
  };
  // An answer of a session that ended is another account's: nothing of it shows.
  const fail = (reason: unknown) => {
    if (!isSessionEnded(reason)) hostRef.current.setError(errorText(reason));
  };

  const [sharing, setSharing] = useState(false);
  const [shareResult, setShareResult] = useState<ShareResult | null>(null);
  const [emptyTrashOpen, setEmptyTrashOpen] = useState(false);
  const [historyOpen, setHistoryOpen] = useState(false);
  const history = useSyncExternalStore(subscribeShareHistory, getShareHistory);

  const shareItems = async (given?: DriveFile[], role: ShareRole = 'reader') => {
    if (isBusy() || sharingRef.current) return;
    const current = hostRef.current;
    let ids: string[];
    if (given !== undefined) ids = given.map((item) => item.id);
    else if (current.selectedVisibleItems.length > 0) ids = current.selectedVisibleItems.map((item) => item.id);
    else if (!current.flags.atSpaceRoot) ids = [current.openFolder.id];
    else ids = [];
    if (ids.length === 0) return;

    sharingRef.current = true;
    setSharing(true);
    current.setError(null);
    try {
      const result = await hostRef.current.api.createDriveShareLinks(ids, role);
      if (result.links.length > 0) {
        const copied = await copyText(shareLinksText(result.links));
        setShareResult({ links: result.links, copied });
        updateShareHistory((entries) => mergeShareHistory(entries, result.links, role, Date.now()));
        const n = result.links.length;
        if (copied) toast.success(`Đã copy ${n} link chia sẻ (${role === 'writer' ? 'Chỉnh sửa' : 'Chỉ xem'}) vào Clipboard`);
        else toast.info(`Đã tạo ${n} link chia sẻ công khai`);
      }
      if (result.failed.length > 0) {
        hostRef.current.setError(`Không thể tạo link chia sẻ cho ${result.failed.length} mục: ${result.failed[0]}`);
      }
    } catch (reason) {
      fail(reason);
    } finally {
      sharingRef.current = false;
      setSharing(false);
    }
  };

  const revokeLinks = async (items: Pick<DriveFile, 'id' | 'name'>[]) => {
    if (isBusy() || items.length === 0) return;
    setBusy(true);
    hostRef.current.setError(null);
    const ids = items.map((item) => item.id);
    try {
      const removed = await hostRef.current.api.revokeDriveShareLinks(ids);
      const revoked = new Set(ids);
      updateShareHistory((entries) => entries.filter((entry) => !revoked.has(entry.fileId)));
      toast.success(`Đã thu hồi quyền chia sẻ công khai của ${removed} mục`);
    } catch (reason) {
      fail(reason);
    } finally {
      setBusy(false);
    }
  };

  const restoreItems = async (given?: DriveFile[]) => {
    if (isBusy()) return;
    const items = given ?? hostRef.current.selectedVisibleItems;
    if (items.length === 0) return;
    setBusy(true);
    hostRef.current.setError(null);
    const ids = items.map((item) => item.id);
    try {
      const restored = await hostRef.current.api.restoreDriveFiles(ids);
      const current = hostRef.current;
      const gone = new Set(ids);
      current.updateItems((list) => list.filter((item) => !gone.has(item.id)));
      current.removeFromSelection(ids);
      toast.success(`Đã khôi phục ${restored} mục từ Thùng rác`);
    } catch (reason) {
      fail(reason);
    } finally {
      setBusy(false);
    }
  };

  const emptyTrash = async () => {
    if (isBusy()) return;
    setBusy(true);
    hostRef.current.setError(null);
    try {
      await hostRef.current.api.emptyDriveTrash();
      const current = hostRef.current;
      // The person may have moved to another place while it ran; that place's items stay.
      if (current.flags.inTrash) {
        current.removeFromSelection(current.items.map((item) => item.id));
        current.updateItems(() => []);
      }
      current.forgetListing('trash');
      setEmptyTrashOpen(false);
      toast.success('Đã dọn sạch Thùng rác Google Drive');
    } catch (reason) {
      setEmptyTrashOpen(false);
      fail(reason);
    } finally {
      setBusy(false);
    }
  };

  const copyAgain = async () => {
    if (shareResult === null) return;
    const links = shareResult.links;
    const copied = await copyText(shareLinksText(links));
    setShareResult((result) => (result !== null && result.links === links ? { links, copied } : result));
  };

  const copyHistoryLink = async (name: string, url: string) => {
    if (await copyText(url)) toast.success(`Đã copy link ${quoted(name)}`);
  };

  const clearShareResult = useCallback(() => setShareResult(null), []);

  // ---- Pieces the browser places ----

  const { flags, busy, openFolder } = host;
  const selectedCount = host.selectedVisibleItems.length;

  let shareButton: ReactNode = null;
  if (!flags.inTrash) {
    const label = sharing
      ? 'Đang lấy link...'
      : selectedCount > 0
        ? `Chia sẻ (${selectedCount})`
        : flags.atSpaceRoot
          ? 'Chia sẻ (0)'
          : 'Chia sẻ thư mục';
    const title =
      selectedCount > 0
        ? `Bật chia sẻ công khai & copy link của ${selectedCount} mục đã chọn`
        : flags.atSpaceRoot
          ? 'Chọn tệp/thư mục hoặc mở vào 1 thư mục con để chia sẻ nhanh'
          : `Bật chia sẻ công khai & copy link thư mục ${quoted(openFolder.name)}`;
    shareButton = (
      <button
        type="button"
        className="btn btn-share"
        title={title}
        disabled={busy || sharing || flags.inSharedDrivesList || (selectedCount === 0 && flags.atSpaceRoot)}
        onClick={() => void shareItems()}
      >
        {sharing ? <Loader2 size={15} className="spin" aria-hidden="true" /> : <Share2 size={15} aria-hidden="true" />}
        <span className="truncate">{label}</span>
      </button>
    );
  }

  const historyButton = (
    <button
      type="button"
      className="btn btn-icon"
      title={`Lịch sử link đã chia sẻ (${history.length})`}
      aria-label="Lịch sử link đã chia sẻ"
      onClick={() => setHistoryOpen(true)}
    >
      <History size={16} aria-hidden="true" />
    </button>
  );

  const trashButtons: ReactNode = flags.inTrash ? (
    <>
      <button
        type="button"
        className="btn btn-primary"
        title={`Khôi phục ${selectedCount} mục từ Thùng rác`}
        disabled={busy || selectedCount === 0}
        onClick={() => void restoreItems()}
      >
        <RotateCcw size={15} aria-hidden="true" />
        Khôi phục ({selectedCount})
      </button>
      <button
        type="button"
        className="btn btn-danger"
        title="Xóa vĩnh viễn toàn bộ Thùng rác"
        disabled={busy || host.items.length === 0}
        onClick={() => setEmptyTrashOpen(true)}
      >
        <Trash2 size={15} aria-hidden="true" />
        Dọn sạch
      </button>
    </>
  ) : null;

  const trashRowActions = (item: DriveFile): ReactNode => (
    <>
      <button
        type="button"
        className="btn btn-sm"
        title={`Khôi phục ${item.name}`}
        disabled={busy}
        onClick={() => void restoreItems([item])}
      >
        <RotateCcw size={13} aria-hidden="true" />
        Khôi phục
      </button>
      <button
        type="button"
        className="btn btn-sm btn-icon btn-danger"
        title={`Xóa vĩnh viễn ${item.name}`}
        aria-label={`Xóa vĩnh viễn ${item.name}`}
        disabled={busy}
        onClick={() => askDelete([item])}
      >
        <Trash2 size={13} aria-hidden="true" />
      </button>
    </>
  );

  const banner: ReactNode = shareResult && (
    <div className="share-result-banner" role="status">
      <Share2 size={16} className="share-result-icon" aria-hidden="true" />
      <div className="share-result-text">
        <strong className="truncate">
          {shareResult.copied
            ? `Đã tạo link công khai & copy vào Clipboard (${shareResult.links.length} mục)`
            : `Đã tạo link chia sẻ công khai (${shareResult.links.length} mục)`}
        </strong>
        <span className="share-result-url truncate">
          {shareResult.links.length === 1 ? shareResult.links[0].url : shareResult.links.map((link) => link.name).join(', ')}
        </span>
      </div>
      <button type="button" className="btn btn-sm" onClick={() => void copyAgain()}>
        {shareResult.copied ? <Check size={13} aria-hidden="true" /> : <Copy size={13} aria-hidden="true" />}
        {shareResult.copied ? 'Đã copy' : 'Copy lại'}
      </button>
      <button type="button" className="btn btn-sm btn-icon" aria-label="Đóng thông báo chia sẻ" onClick={clearShareResult}>
        <X size={14} aria-hidden="true" />
      </button>
    </div>
  );

  const dialogs = (
    <>
      <DriveDialog open={emptyTrashOpen} onClose={() => setEmptyTrashOpen(false)} title="Dọn sạch Thùng rác Google Drive?">
        <p className="field-desc">
          Toàn bộ tệp và thư mục trong Thùng rác sẽ bị xóa vĩnh viễn ngay lập tức và KHÔNG thể khôi phục.
        </p>
        <div className="dialog-actions">
          <button type="button" className="btn" disabled={busy} onClick={() => setEmptyTrashOpen(false)}>
            Hủy
          </button>
          <button type="button" className="btn btn-danger" disabled={busy} onClick={() => void emptyTrash()}>
            <Trash2 size={15} aria-hidden="true" />
            {busy ? 'Đang dọn...' : 'Xóa vĩnh viễn tất cả'}
          </button>
        </div>
      </DriveDialog>

      <DriveDialog
        open={historyOpen}
        onClose={() => setHistoryOpen(false)}
        title="Lịch sử link đã chia sẻ"
        className="share-history-dialog"
      >
        {history.length === 0 ? (
          <p className="field-desc">Chưa có link chia sẻ nào được tạo gần đây.</p>
        ) : (
          <ul className="move-folder-list">
            {history.map((entry) => (
              <li key={entry.fileId} className="share-history-row">
                <div className="share-history-text">
                  <strong className="truncate">{entry.name}</strong>
                  <span className="share-history-meta truncate">
                    {entry.role === 'writer' ? 'Được chỉnh sửa' : 'Chỉ xem'} • {entry.url}
                  </span>
                </div>
                <button
                  type="button"
                  className="btn btn-sm btn-icon"
                  title="Copy link"
                  onClick={() => void copyHistoryLink(entry.name, entry.url)}
                >
                  <Copy size={13} aria-hidden="true" />
                </button>
                <button
                  type="button"
                  className="btn btn-sm btn-icon btn-danger"
                  title="Thu hồi quyền chia sẻ công khai"
                  disabled={busy}
                  onClick={() => void revokeLinks([{ id: entry.fileId, name: entry.name }])}
                >
                  <ShieldOff size={13} aria-hidden="true" />
                </button>
              </li>
            ))}
          </ul>
        )}
        <div className="dialog-actions">
          {history.length > 0 && (
            <button type="button" className="btn" onClick={() => updateShareHistory(() => [])}>
              Xóa lịch sử cục bộ
            </button>
          )}
          <button type="button" className="btn btn-primary" onClick={() => setHistoryOpen(false)}>
            Đóng
          </button>
        </div>
      </DriveDialog>
    </>
  );

  return {
    sharing,
    shareItems,
    revokeLinks,
    restoreItems,
    shareButton,
    historyButton,
    trashButtons,
    trashRowActions,
    banner,
    dialogOpen: emptyTrashOpen || historyOpen,
    dialogs,
  };
}
