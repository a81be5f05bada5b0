// The item rules the Drive and local views share: which items get a thumbnail, which open in the
// image preview, and which type badge and icon a card shows. Pure functions over `DriveFile`
// records and `LocalEntry` entries.
import type { LucideIcon } from 'lucide-react';
import {
  File,
  FileArchive,
  FileAudio,
  FileCode,
  FileSpreadsheet,
  FileText,
  Film,
  Folder,
  Image,
} from 'lucide-react';
import type { DriveFile, LocalEntry } from '../../lib/types';

export type CardTone = 'folder' | 'image' | 'video' | 'audio' | 'pdf' | 'sheet' | 'archive' | 'code' | 'doc' | 'file';

export interface CardBadge {
  label: string;
  tone: CardTone;
}

/** 15 MB, for Drive and local items alike. */
export const PREVIEW_SIZE_LIMIT = 15 * 1024 * 1024;

export const LOCAL_IMAGE_EXTENSIONS: readonly string[] = ['PNG', 'JPG', 'JPEG', 'WEBP', 'GIF', 'BMP', 'AVIF', 'ICO', 'SVG'];

const FOLDER_BADGE: CardBadge = { label: 'Thư mục', tone: 'folder' };

/** Upper-cased text after the last dot, at most 6 characters; "" for ".png", "photo." or no dot. */
export function fileExtensionLabel(name: string): string {
  const dot = name.lastIndexOf('.');
  if (dot <= 0 || dot === name.length - 1) return '';
  return name.slice(dot + 1).toUpperCase().slice(0, 6);
}

function hasThumbnailLink(file: DriveFile): boolean {
  return typeof file.thumbnailLink === 'string' && file.thumbnailLink !== '';
}

function isImageMime(file: DriveFile): boolean {
  return file.mimeType.startsWith('image/');
}

export function hasDriveThumbnail(file: DriveFile): boolean {
  if (file.isFolder) return false;
  if (hasThumbnailLink(file)) return true;
  return isImageMime(file) && file.size <= PREVIEW_SIZE_LIMIT;
}

export function isDrivePreviewable(file: DriveFile): boolean {
  if (file.isFolder || !isImageMime(file)) return false;
  return file.size <= PREVIEW_SIZE_LIMIT || hasThumbnailLink(file);
}

export function isLocalPreviewable(entry: LocalEntry): boolean {
  if (entry.isDir || entry.size > PREVIEW_SIZE_LIMIT) return false;
  return LOCAL_IMAGE_EXTENSIONS.includes(fileExtensionLabel(entry.name));
}

export function driveTypeBadge(file: DriveFile): CardBadge {
  if (file.isFolder) return FOLDER_BADGE;
  const ext = fileExtensionLabel(file.name);
  const mime = file.mimeType;
  const has = (...parts: string[]) => parts.some((part) => mime.includes(part));
  const badge = (fallback: string, tone: CardTone): CardBadge => ({ label: ext || fallback, tone });
  if (mime.startsWith('image/')) return badge('IMG', 'image');
  if (mime.startsWith('video/')) return badge('VIDEO', 'video');
  if (mime.startsWith('audio/')) return badge('AUDIO', 'audio');
  if (has('pdf')) return { label: 'PDF', tone: 'pdf' };
  if (has('spreadsheet', 'excel') || ext === 'XLSX' || ext === 'CSV') return badge('SHEET', 'sheet');
  if (has('zip', 'rar', '7z', 'tar', 'compressed')) return badge('ZIP', 'archive');
  if (has('json', 'javascript', 'xml', 'text/plain')) return badge('CODE', 'code');
  if (has('document', 'word')) return badge('DOC', 'doc');
  return badge('FILE', 'file');
}

// In order: the first list holding the extension gives the tone (so "TS" is a video).
const LOCAL_TONES: ReadonlyArray<[CardTone, readonly string[]]> = [
  ['image', LOCAL_IMAGE_EXTENSIONS],
  ['video', ['MP4', 'MKV', 'MOV', 'AVI', 'WEBM', 'M4V', 'FLV', 'TS']],
  ['audio', ['MP3', 'WAV', 'FLAC', 'AAC', 'OGG', 'M4A']],
  ['pdf', ['PDF']],
  ['sheet', ['XLSX', 'XLS', 'CSV', 'ODS']],
  ['archive', ['ZIP', 'RAR', '7Z', 'TAR', 'GZ', 'BZ2', 'XZ', 'DMG', 'ISO']],
  ['code', ['JSON', 'TS', 'TSX', 'JS', 'JSX', 'RS', 'PY', 'HTML', 'CSS', 'SQL', 'XML', 'MD', 'TXT']],
  ['doc', ['DOC', 'DOCX', 'ODT', 'RTF', 'PPT', 'PPTX']],
];

export function localTypeBadge(entry: LocalEntry): CardBadge {
  if (entry.isDir) return FOLDER_BADGE;
  const ext = fileExtensionLabel(entry.name);
  for (const [tone, extensions] of LOCAL_TONES) {
    if (ext !== '' && extensions.includes(ext)) return { label: ext, tone };
  }
  return { label: ext || 'FILE', tone: 'file' };
}

const TONE_ICONS: Partial<Record<CardTone, LucideIcon>> = {
  folder: Folder,
  image: Image,
  video: Film,
  audio: FileAudio,
  sheet: FileSpreadsheet,
  archive: FileArchive,
  code: FileCode,
  pdf: FileText,
  doc: FileText,
};

/** The tone's icon and its pixel size. */
export function typeIcon(tone: CardTone): { Icon: LucideIcon; size: number } {
  return { Icon: TONE_ICONS[tone] ?? File, size: tone === 'folder' ? 36 : 32 };
}
