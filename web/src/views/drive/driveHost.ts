// What the Drive browser lends the operations it starts on items: the open folder, the items and
// the selection, its busy flag and error banner, and the listing cache behind them. Both
// `useDriveOperations` and `useDriveSharing` read it on every render; their async steps read the
// latest copy, never one captured when they began.
import type { Api } from '../../lib/api';
import type { DriveFile } from '../../lib/types';

export type DriveMode = 'drive' | 'shared';

export interface DriveCrumb {
  id: string;
  name: string;
}

/** Where the open folder lies; decides which actions a place offers. */
export interface DrivePlaceFlags {
  inTrash: boolean;
  inSharedDrivesList: boolean;
  inSharedWithMe: boolean;
  canWriteHere: boolean;
  atSpaceRoot: boolean;
}

export interface DriveHost {
  mode: DriveMode;
  /** The commands of the session the view shows: an answer of another session never arrives. */
  api: Api;
  accountEmail: string | null;
  /** The last crumb of the trail. */
  openFolder: DriveCrumb;
  items: DriveFile[];
  /** The selected items that pass the view's filters, in the view's order. */
  selectedVisibleItems: DriveFile[];
  flags: DrivePlaceFlags;
  busy: boolean;
  setBusy: (busy: boolean) => void;
  /** The error banner's text; null clears it. */
  setError: (text: string | null) => void;
  /** Replaces the items and stores the new list in the listing cache under the open folder's key. */
  updateItems: (update: (items: DriveFile[]) => DriveFile[]) => void;
  removeFromSelection: (ids: readonly string[]) => void;
  /** Lists the open folder again, without search, bypassing the cache. */
  reloadFolder: () => Promise<void>;
  /** Drops this account's cached listing of a folder. */
  forgetListing: (folderId: string) => void;
  /** Closes the image preview dialog when it is open. */
  closePreview: () => void;
  /** The local pane's current folder, when one is known. */
  localPath: string | null;
  onTransfersEnqueued: () => void;
}
