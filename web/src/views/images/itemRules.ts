// The item rules the Drive and local views share: which items get a thumbnail, which open in the
// image preview, and which type badge and icon a card shows. Pure functions over `DriveFile`
// records and `LocalEntry` entries.
import type { LucideIcon } from 'lucide-react';
import { File } from 'lucide-react';
import type { DriveFile, LocalEntry } from '../../lib/types';

export type CardTone = 'folder' | 'image' | 'video' | 'audio' | 'pdf' | 'sheet' | 'archive' | 'code' | 'doc' | 'file';

export interface CardBadge {
  label: string;
  tone: CardTone;
}

export const PREVIEW_SIZE_LIMIT = 15 * 1024 * 1024;

export function fileExtensionLabel(name: string): string {
  void name;
  return '';
}

export function hasDriveThumbnail(file: DriveFile): boolean {
  void file;
  return false;
}

export function isDrivePreviewable(file: DriveFile): boolean {
  void file;
  return false;
}

export function isLocalPreviewable(entry: LocalEntry): boolean {
  void entry;
  return false;
}

export function driveTypeBadge(file: DriveFile): CardBadge {
  return { label: file.isFolder ? 'Thư mục' : 'FILE', tone: file.isFolder ? 'folder' : 'file' };
}

export function localTypeBadge(entry: LocalEntry): CardBadge {
  return { label: entry.isDir ? 'Thư mục' : 'FILE', tone: entry.isDir ? 'folder' : 'file' };
}

/** The tone's icon and its pixel size. */
export function typeIcon(tone: CardTone): { Icon: LucideIcon; size: number } {
  return { Icon: File, size: tone === 'folder' ? 36 : 32 };
}
