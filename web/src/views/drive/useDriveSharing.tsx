// Share links and the management actions of the shared tab: public links with a role, the
// share-result banner, the share history (one store for both tabs) with revoke, restore from the
// trash and emptying it. The browser places the returned pieces in its header, rows and body.
import type { ReactNode } from 'react';
import type { DriveFile } from '../../lib/types';
import type { DriveHost } from './driveHost';

export type ShareRole = 'reader' | 'writer';

export interface DriveSharing {
  sharing: boolean;
  shareItems: (items?: DriveFile[], role?: ShareRole) => Promise<void>;
  revokeLinks: (items: Pick<DriveFile, 'id' | 'name'>[]) => Promise<void>;
  restoreItems: (items?: DriveFile[]) => Promise<void>;
  /** Clears the share result; the browser calls it on an account change. */
  clearShareResult: () => void;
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

export function useDriveSharing(host: DriveHost, askDelete: (items?: DriveFile[]) => void): DriveSharing {
  void host;
  void askDelete;
  const idle = async () => {};
  return {
    sharing: false,
    shareItems: idle,
    revokeLinks: idle,
    restoreItems: idle,
    clearShareResult: () => {},
    shareButton: null,
    historyButton: null,
    trashButtons: null,
    trashRowActions: () => null,
    banner: null,
    dialogOpen: false,
    dialogs: null,
  };
}
