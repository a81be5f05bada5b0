// The operations the Drive browser starts on the open folder and on items: download to a chosen
// folder, uploads (picked or handed over by the local pane), zip-and-upload, folder sync, new
// folder, rename, move and delete, with their dialogs. The browser renders `dialogs` once.
//
// Every async step reads the browser's latest `DriveHost` through a ref, so an operation that
// outlives a render acts on the open folder and items of that moment.
import { ChevronRight, Folder, FolderPlus, Trash2 } from 'lucide-react';
import { useCallback, useRef, useState, type FormEvent, type ReactNode } from 'react';
import { isSessionEnded } from '../../lib/api';
import { errorText, openDialog } from '../../lib/bridge';
import { readStorage, STORAGE_KEYS, writeStorage } from '../../lib/storage';
import { toast } from '../../lib/toast';
import type { CompressUploadRequest, DownloadItemInput, DriveFile } from '../../lib/types';
import { DriveDialog } from './DriveDialog';
import { DRIVE_WEB_HOST, friendlyDriveError } from './driveErrors';
import type { DriveCrumb, DriveHost } from './driveHost';
import { canTakeFiles, UPLOAD_BLOCKED_TEXT } from './driveTrail';

export interface DriveOperations {
  downloadItems: (items?: DriveFile[]) => Promise<void>;
  pickAndUpload: (directory: boolean) => Promise<void>;
  uploadLocalPaths: (paths: string[]) => Promise<void>;
  compressAndUpload: (request: CompressUploadRequest) => Promise<void>;
  syncLocalFolder: (localFolder: string) => Promise<void>;
  /** Opens the new-folder dialog. */
  openCreateFolder: () => void;
  renameItem: (item: DriveFile) => void;
  moveItems: (items: DriveFile[]) => void;
  askDelete: (items?: DriveFile[]) => void;
  /** True while one of the operation dialogs is open (the browser's shortcuts then stay quiet). */
  dialogOpen: boolean;
  dialogs: ReactNode;
}


const DOWNLOAD_DIALOG_TITLE = 'Chọn thư mục lưu file tải về';
const PICKER_HOME: DriveCrumb = { id: 'root', name: 'My Drive' };
const DELETE_PREVIEW_COUNT = 5;

export type DeleteVariant = 'shared' | 'permanent' | 'trash';

export function deleteVariant(inSharedWithMe: boolean, permanent: boolean): DeleteVariant {
  if (inSharedWithMe) return 'shared';
  return permanent ? 'permanent' : 'trash';
}

/** Built key by key in the order the back end documents. */
export function toDownloadInput(item: DriveFile): DownloadItemInput {
  return {
    fileId: item.id,
    name: item.name,
    size: item.size,
    mimeType: item.mimeType,
    md5Checksum: item.md5Checksum ?? null,
    isFolder: item.isFolder,
  };
}

const quoted = (text: string) => `"${text}"`;

export function useDriveOperations(host: DriveHost): DriveOperations {
  const hostRef = useRef(host);
  hostRef.current = host;
  // Set at once, before the browser's busy flag comes back in the next render, so a second
  // click in the same tick does not start a second command.
  const busyRef = useRef(false);
  const isBusy = () => busyRef.current || hostRef.current.busy;
  const setBusy = (busy: boolean) => {
    busyRef.current = busy;
    hostRef.current.setBusy(busy);
  };
  // An answer of a session that ended is another account's: nothing of it shows.
  const fail = (reason: unknown) => {
    if (!isSessionEnded(reason)) hostRef.current.setError(errorText(reason));
  };

  // ---- Download and uploads ----

  const downloadItems = async (given?: DriveFile[]) => {
    if (isBusy()) return;
    const items = given ?? hostRef.current.selectedVisibleItems;
    if (items.length === 0) return;
    hostRef.current.setError(null);
    // The last folder chosen wins over the local pane's folder.
    const defaultPath = readStorage(STORAGE_KEYS.lastDownloadDir, '') || hostRef.current.localPath || null;
    let answer: string | string[] | null;
    try {
      answer = await openDialog({
        directory: true,
        multiple: false,
        ...(defaultPath ? { defaultPath } : {}),
        title: DOWNLOAD_DIALOG_TITLE,
      });
    } catch (reason) {
      fail(reason);
      return;
    }
    if (typeof answer !== 'string') return;
    writeStorage(STORAGE_KEYS.lastDownloadDir, answer);
    setBusy(true);
    try {
      await hostRef.current.api.enqueueDownloads(items.map(toDownloadInput), answer);
      toast.success(`Đã thêm ${items.length} mục vào hàng đợi tải xuống`);
      hostRef.current.onTransfersEnqueued();
    } catch (reason) {
      fail(reason);
    } finally {
      setBusy(false);
    }
  };

  const enqueueUploads = async (paths: string[]) => {
    const folder = hostRef.current.openFolder;
    if (!canTakeFiles(folder.id)) {
      toast.info(UPLOAD_BLOCKED_TEXT);
      return;
    }
    setBusy(true);
    try {
      await hostRef.current.api.enqueueUploads(paths, folder.id);
      toast.success(`Đã thêm ${paths.length} mục vào hàng đợi tải lên ${quoted(folder.name)}`);
      hostRef.current.onTransfersEnqueued();
    } catch (reason) {
      fail(reason);
    } finally {
      setBusy(false);
    }
  };

  const pickAndUpload = async (directory: boolean) => {
    if (isBusy()) return;
    hostRef.current.setError(null);
    let answer: string | string[] | null;
    try {
      answer = await openDialog({ multiple: true, directory });
    } catch (reason) {
      fail(reason);
      return;
    }
    if (answer === null) return;
    const paths = typeof answer === 'string' ? [answer] : answer;
    if (paths.length === 0) return;
    await enqueueUploads(paths);
  };

  const uploadLocalPaths = async (paths: string[]) => {
    if (isBusy() || paths.length === 0) return;
    hostRef.current.setError(null);
    await enqueueUploads(paths);
  };

  // Leaves the busy flag alone: the job reports through its own card.
  const compressAndUpload = async (request: CompressUploadRequest) => {
    if (request.paths.length === 0) return;
    hostRef.current.setError(null);
    const folderId = hostRef.current.openFolder.id;
    try {
      // The local pane lives beside My Drive, which always takes files; no archive goes elsewhere.
      if (!canTakeFiles(folderId)) throw UPLOAD_BLOCKED_TEXT;
      await hostRef.current.api.compressAndEnqueueUpload({ ...request, driveParentId: folderId });
    } catch (reason) {
      fail(reason);
      // The local pane shows it too and keeps its dialog open.
      throw reason;
    }
  };

  // Failures go back to the local pane, which shows them in its own banner.
  const syncLocalFolder = async (localFolder: string) => {
    const current = hostRef.current;
    if (!canTakeFiles(current.openFolder.id)) {
      toast.info('Hãy mở một thư mục trong My Drive hoặc Bộ nhớ dùng chung để đồng bộ lên.');
      return;
    }
    const result = await hostRef.current.api.syncLocalFolderToDrive(localFolder, current.openFolder.id);
    if (result.queuedCount > 0) {
      toast.success(
        `Đồng bộ: đã thêm ${result.queuedCount} tệp mới/thay đổi (bỏ qua ${result.skippedCount} tệp trùng)`,
      );
      hostRef.current.onTransfersEnqueued();
    } else {
      toast.info(`Thư mục đã khớp với Drive (bỏ qua ${result.skippedCount} tệp trùng nhau)`);
    }
  };

  // ---- New folder ----

  const [createOpen, setCreateOpen] = useState(false);
  const [newFolderName, setNewFolderName] = useState('');
  const newFolderInput = useRef<HTMLInputElement>(null);

  const openCreateFolder = useCallback(() => setCreateOpen(true), []);

  const submitCreateFolder = async (event: FormEvent) => {
    event.preventDefault();
    const name = newFolderName.trim();
    if (isBusy() || name === '') return;
    hostRef.current.setError(null);
    setBusy(true);
    try {
      await hostRef.current.api.createDriveFolder(name, hostRef.current.openFolder.id);
      setNewFolderName('');
      setCreateOpen(false);
      toast.success(`Đã tạo thư mục ${quoted(name)}`);
      await hostRef.current.reloadFolder();
    } catch (reason) {
      fail(reason);
    } finally {
      setBusy(false);
    }
  };

  // ---- Rename ----

  const [renameTarget, setRenameTarget] = useState<DriveFile | null>(null);
  const [renameField, setRenameField] = useState('');
  const renameInput = useRef<HTMLInputElement>(null);

  const renameItem = useCallback((item: DriveFile) => {
    hostRef.current.setError(null);
    setRenameTarget(item);
    setRenameField(item.name);
  }, []);

  const submitRename = async (event: FormEvent) => {
    event.preventDefault();
    const target = renameTarget;
    if (target === null || isBusy()) return;
    const newName = renameField.trim();
    if (newName === '' || newName === target.name) {
      setRenameTarget(null);
      return;
    }
    setBusy(true);
    hostRef.current.setError(null);
    try {
      const renamed = await hostRef.current.api.renameDriveFile(target.id, newName);
      hostRef.current.updateItems((items) => items.map((item) => (item.id === renamed.id ? renamed : item)));
      setRenameTarget(null);
      toast.success(`Đã đổi tên thành ${quoted(renamed.name)}`);
    } catch (reason) {
      fail(reason);
    } finally {
      setBusy(false);
    }
  };

  // ---- Move ----

  const [moveList, setMoveList] = useState<DriveFile[]>([]);
  const [moveOpen, setMoveOpen] = useState(false);
  const [pickerTrail, setPickerTrail] = useState<DriveCrumb[]>([PICKER_HOME]);
  const [pickerFolders, setPickerFolders] = useState<DriveFile[]>([]);
  const [pickerLoading, setPickerLoading] = useState(false);
  // Only the newest listing of the picker is shown; closing the dialog outdates any in flight.
  const pickerRequest = useRef(0);

  const listPickerFolder = async (folderId: string, moving: readonly DriveFile[]) => {
    const request = ++pickerRequest.current;
    const movingIds = new Set(moving.map((item) => item.id));
    setPickerLoading(true);
    try {
      const listing = await hostRef.current.api.listDriveFiles(folderId);
      if (request !== pickerRequest.current) return;
      setPickerFolders(listing.filter((item) => item.isFolder && !movingIds.has(item.id)));
    } catch (reason) {
      if (request === pickerRequest.current) fail(reason);
    } finally {
      if (request === pickerRequest.current) setPickerLoading(false);
    }
  };

  const moveItems = (items: DriveFile[]) => {
    if (items.length === 0 || isBusy()) return;
    hostRef.current.setError(null);
    setMoveList(items);
    setPickerTrail([PICKER_HOME]);
    setPickerFolders([]);
    setMoveOpen(true);
    void listPickerFolder(PICKER_HOME.id, items);
  };

  const openPickerFolder = (folder: DriveFile) => {
    setPickerTrail((trail) => [...trail, { id: folder.id, name: folder.name }]);
    void listPickerFolder(folder.id, moveList);
  };

  const cutPickerTrail = (index: number) => {
    const crumb = pickerTrail[index];
    setPickerTrail(pickerTrail.slice(0, index + 1));
    void listPickerFolder(crumb.id, moveList);
  };

  const closeMove = useCallback(() => {
    pickerRequest.current += 1;
    setMoveOpen(false);
    setMoveList([]);
    setPickerFolders([]);
    setPickerLoading(false);
  }, []);

  const confirmMove = async () => {
    if (isBusy() || moveList.length === 0) return;
    const target = pickerTrail[pickerTrail.length - 1];
    setBusy(true);
    hostRef.current.setError(null);
    try {
      const moved = await hostRef.current.api.moveDriveFiles(
        moveList.map((item) => item.id),
        target.id,
      );
      const current = hostRef.current;
      if (target.id !== current.openFolder.id) {
        const movedIds = moved.map((item) => item.id);
        const gone = new Set(movedIds);
        current.updateItems((items) => items.filter((item) => !gone.has(item.id)));
        current.removeFromSelection(movedIds);
      }
      closeMove();
      toast.success(`Đã di chuyển ${moved.length} mục tới ${quoted(target.name)}`);
    } catch (reason) {
      fail(reason);
    } finally {
      setBusy(false);
    }
  };

  // ---- Delete ----

  const [pendingDelete, setPendingDelete] = useState<DriveFile[]>([]);
  const [permanent, setPermanent] = useState(false);

  const askDelete = (given?: DriveFile[]) => {
    if (isBusy()) return;
    const current = hostRef.current;
    const items = given ?? current.selectedVisibleItems;
    if (items.length === 0) return;
    current.closePreview();
    current.setError(null);
    setPermanent(current.flags.inTrash);
    setPendingDelete(items);
  };

  const closeDelete = useCallback(() => {
    setPendingDelete([]);
    setPermanent(false);
  }, []);

  const confirmDelete = async () => {
    if (isBusy() || pendingDelete.length === 0) return;
    setBusy(true);
    hostRef.current.setError(null);
    const ids = pendingDelete.map((item) => item.id);
    const variant = deleteVariant(hostRef.current.flags.inSharedWithMe, permanent);
    try {
      const result =
        variant === 'shared'
          ? await hostRef.current.api.removeSharedDriveFiles(ids, hostRef.current.accountEmail)
          : await hostRef.current.api.deleteDriveFiles(ids, permanent);
      const current = hostRef.current;
      if (result.deletedIds.length > 0) {
        const gone = new Set(result.deletedIds);
        current.updateItems((items) => items.filter((item) => !gone.has(item.id)));
        current.removeFromSelection(result.deletedIds);
        const n = result.deletedIds.length;
        toast.success(
          variant === 'shared'
            ? `Đã gỡ ${n} mục khỏi Được chia sẻ`
            : variant === 'permanent'
              ? `Đã xóa vĩnh viễn ${n} mục`
              : `Đã chuyển ${n} mục vào Thùng rác`,
        );
      }
      closeDelete();
      if (result.failed.length > 0) {
        const verb = variant === 'shared' ? 'gỡ' : 'xóa';
        current.setError(`Không thể ${verb} ${result.failed.length} mục: ${friendlyDriveError(result.failed[0])}`);
      }
    } catch (reason) {
      closeDelete();
      fail(reason);
    } finally {
      setBusy(false);
    }
  };

  // ---- Dialogs ----

  const busy = host.busy;
  const variant = deleteVariant(host.flags.inSharedWithMe, permanent);
  const moveTarget = pickerTrail[pickerTrail.length - 1];
  const renameBlank = renameField.trim() === '';

  const dialogs = (
    <>
      <DriveDialog
        open={createOpen}
        onClose={() => setCreateOpen(false)}
        title="Tạo thư mục mới trên Google Drive"
        initialFocus={newFolderInput}
      >
        <form className="drive-op-form" onSubmit={submitCreateFolder}>
          <label className="field" htmlFor="new-folder-input">
            <span>Tên thư mục</span>
            <input
              ref={newFolderInput}
              id="new-folder-input"
              className="text-input"
              type="text"
              placeholder="Ví dụ: Backup Video 4K"
              value={newFolderName}
              onChange={(event) => setNewFolderName(event.target.value)}
            />
          </label>
          <div className="dialog-actions">
            <button type="button" className="btn" onClick={() => setCreateOpen(false)}>
              Hủy
            </button>
            <button type="submit" className="btn btn-primary" disabled={busy}>
              <FolderPlus size={15} aria-hidden="true" />
              {busy ? 'Đang tạo...' : 'Tạo thư mục'}
            </button>
          </div>
        </form>
      </DriveDialog>

      <DriveDialog
        open={renameTarget !== null}
        onClose={() => setRenameTarget(null)}
        title="Đổi tên trên Google Drive"
        initialFocus={renameInput}
      >
        <form className="drive-op-form" onSubmit={submitRename}>
          <label className="field" htmlFor="rename-drive-input">
            <span>Tên mới</span>
            <input
              ref={renameInput}
              id="rename-drive-input"
              className="text-input"
              type="text"
              value={renameField}
              onChange={(event) => setRenameField(event.target.value)}
            />
          </label>
          <div className="dialog-actions">
            <button type="button" className="btn" disabled={busy} onClick={() => setRenameTarget(null)}>
              Hủy
            </button>
            <button type="submit" className="btn btn-primary" disabled={busy || renameBlank}>
              {busy ? 'Đang lưu...' : 'Lưu tên mới'}
            </button>
          </div>
        </form>
      </DriveDialog>

      <DriveDialog
        open={moveOpen}
        onClose={closeMove}
        title={`Di chuyển ${moveList.length} mục tới thư mục...`}
        className="move-dialog"
      >
        <nav className="move-picker-trail" aria-label="Thư mục đích">
          {pickerTrail.map((crumb, index) => (
            <span key={`${crumb.id}-${index}`} className="move-picker-crumb">
              {index > 0 && <ChevronRight size={13} aria-hidden="true" />}
              <button type="button" className="btn btn-sm" onClick={() => cutPickerTrail(index)}>
                <span className="truncate">{crumb.name}</span>
              </button>
            </span>
          ))}
        </nav>
        <div className="move-folder-list">
          {pickerLoading ? (
            <p className="field-desc">Đang tải danh sách thư mục...</p>
          ) : pickerFolders.length === 0 ? (
            <p className="field-desc">Không có thư mục con bên trong.</p>
          ) : (
            pickerFolders.map((folder) => (
              <button key={folder.id} type="button" className="move-folder-item" onClick={() => openPickerFolder(folder)}>
                <Folder size={16} aria-hidden="true" />
                <span className="truncate">{folder.name}</span>
                <ChevronRight size={15} aria-hidden="true" />
              </button>
            ))
          )}
        </div>
        <div className="dialog-actions">
          <button type="button" className="btn" disabled={busy} onClick={closeMove}>
            Hủy
          </button>
          <button
            type="button"
            className="btn btn-primary"
            disabled={busy || moveList.length === 0}
            onClick={() => void confirmMove()}
          >
            <span className="truncate">{busy ? 'Đang di chuyển...' : `Di chuyển vào ${quoted(moveTarget.name)}`}</span>
          </button>
        </div>
      </DriveDialog>

      <DriveDialog
        open={pendingDelete.length > 0}
        onClose={closeDelete}
        title={deleteHeading(variant, pendingDelete.length)}
        className="delete-dialog"
      >
        <p className="field-desc">{deleteExplanation(variant)}</p>
        {variant !== 'shared' && (
          <label className={`delete-permanent-box${permanent ? ' active' : ''}`}>
            <input type="checkbox" checked={permanent} onChange={(event) => setPermanent(event.target.checked)} />
            <span>Xóa vĩnh viễn (bỏ qua Thùng rác, không thể khôi phục)</span>
          </label>
        )}
        <ul className="delete-preview-list">
          {pendingDelete.slice(0, DELETE_PREVIEW_COUNT).map((item) => (
            <li key={item.id} className="truncate">
              <span className="delete-kind">{item.isFolder ? '[Thư mục]' : '[Tệp]'}</span> {item.name}
            </li>
          ))}
          {pendingDelete.length > DELETE_PREVIEW_COUNT && (
            <li className="delete-more">... và {pendingDelete.length - DELETE_PREVIEW_COUNT} mục khác</li>
          )}
        </ul>
        <div className="dialog-actions">
          <button type="button" className="btn" disabled={busy} onClick={closeDelete}>
            Hủy
          </button>
          <button
            type="button"
            className="btn btn-danger"
            disabled={busy || pendingDelete.length === 0}
            onClick={() => void confirmDelete()}
          >
            <Trash2 size={15} aria-hidden="true" />
            {deleteConfirmLabel(variant, busy)}
          </button>
        </div>
      </DriveDialog>
    </>
  );

  return {
    downloadItems,
    pickAndUpload,
    uploadLocalPaths,
    compressAndUpload,
    syncLocalFolder,
    openCreateFolder,
    renameItem,
    moveItems,
    askDelete,
    dialogOpen: createOpen || renameTarget !== null || moveOpen || pendingDelete.length > 0,
    dialogs,
  };
}

function deleteHeading(variant: DeleteVariant, count: number): string {
  if (variant === 'shared') return count === 1 ? 'Gỡ khỏi Được chia sẻ' : `Gỡ ${count} mục khỏi Được chia sẻ`;
  return count === 1 ? 'Xóa mục trên Google Drive' : `Xóa ${count} mục trên Google Drive`;
}

function deleteExplanation(variant: DeleteVariant): string {
  if (variant === 'shared') {
    return `Thao tác này sẽ thu hồi quyền chia sẻ gắn với email của bạn để gỡ mục khỏi danh sách Được chia sẻ (không xóa tệp gốc của người chia sẻ). Tệp chia sẻ qua link công khai cần gỡ trực tiếp trên ${DRIVE_WEB_HOST}.`;
  }
  if (variant === 'permanent') return 'Các mục bên dưới sẽ bị xóa vĩnh viễn ngay lập tức và KHÔNG thể khôi phục.';
  return 'Mặc định các mục sẽ được chuyển vào Thùng rác Google Drive (có thể khôi phục trong 30 ngày).';
}

function deleteConfirmLabel(variant: DeleteVariant, busy: boolean): string {
  if (variant === 'shared') return busy ? 'Đang gỡ...' : 'Gỡ khỏi Được chia sẻ';
  if (busy) return 'Đang xóa...';
  return variant === 'permanent' ? 'Xóa vĩnh viễn' : 'Chuyển vào Thùng rác';
}
