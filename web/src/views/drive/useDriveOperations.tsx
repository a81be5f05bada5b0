// The operations the Drive browser starts on the open folder and on items: download to a chosen
// folder, uploads (picked or handed over by the local pane), zip-and-upload, folder sync, new
// folder, rename, move and delete, with their dialogs. The browser renders `dialogs` once.
import type { ReactNode } from 'react';
import type { CompressUploadRequest, DriveFile } from '../../lib/types';
import type { DriveHost } from './driveHost';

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

export function useDriveOperations(host: DriveHost): DriveOperations {
  void host;
  const idle = async () => {};
  return {
    downloadItems: idle,
    pickAndUpload: idle,
    uploadLocalPaths: idle,
    compressAndUpload: idle,
    syncLocalFolder: idle,
    openCreateFolder: () => {},
    renameItem: () => {},
    moveItems: () => {},
    askDelete: () => {},
    dialogOpen: false,
    dialogs: null,
  };
}
