// Builds `DriveFile` records for the Drive browser tests, starting from a plain file.
import type { DriveFile } from '../src/lib/types';

export function driveFile(fields: Partial<DriveFile> & Pick<DriveFile, 'id' | 'name'>): DriveFile {
  return {
    mimeType: fields.isFolder ? 'application/vnd.google-apps.folder' : 'application/octet-stream',
    size: 0,
    modifiedTime: null,
    md5Checksum: null,
    thumbnailLink: null,
    isFolder: false,
    parents: [],
    ...fields,
  };
}

export const folder = (id: string, name: string, fields: Partial<DriveFile> = {}) =>
  driveFile({ id, name, isFolder: true, ...fields });
