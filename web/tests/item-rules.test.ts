import { describe, expect, it } from 'vitest';
import { File, FileText, Film, Folder } from 'lucide-react';
import type { DriveFile, LocalEntry } from '../src/lib/types';
import {
  driveTypeBadge,
  fileExtensionLabel,
  hasDriveThumbnail,
  isDrivePreviewable,
  isLocalPreviewable,
  localTypeBadge,
  typeIcon,
} from '../src/views/images/itemRules';

const MB = 1024 * 1024;

function drive(name: string, mimeType: string, fields: Partial<DriveFile> = {}): DriveFile {
  return {
    id: name,
    name,
    mimeType,
    size: 1000,
    modifiedTime: null,
    md5Checksum: null,
    thumbnailLink: null,
    isFolder: false,
    parents: [],
    ...fields,
  };
}

function local(name: string, fields: Partial<LocalEntry> = {}): LocalEntry {
  const path = `/home/an/${name}`;
  return { name, path, size: 1000, modifiedMs: null, isDir: false, key: path, lossy: false, ...fields };
}

const LINK = 'https://lh3.googleusercontent.com/abc';

describe('fileExtensionLabel', () => {
  it.each([
    ['ảnh.jpg', 'JPG'],
    ['bản.sao.tar.gz', 'GZ'],
    ['.png', ''],
    ['photo.', ''],
    ['README', ''],
    ['sổ.Spreadsheet', 'SPREAD'],
  ])('%s → "%s"', (name, label) => {
    expect(fileExtensionLabel(name)).toBe(label);
  });
});

describe('Drive thumbnail and preview rules', () => {
  it.each([
    ['a small image', drive('a.png', 'image/png'), true, true],
    ['an image of exactly 15 MB', drive('a.png', 'image/png', { size: 15 * MB }), true, true],
    ['a 20 MB image with a thumbnail link', drive('a.png', 'image/png', { size: 20 * MB, thumbnailLink: LINK }), true, true],
    ['a 20 MB image without one', drive('a.png', 'image/png', { size: 20 * MB }), false, false],
    ['an image with an empty link over the limit', drive('a.png', 'image/png', { size: 16 * MB, thumbnailLink: '' }), false, false],
    ['a PDF with a thumbnail link', drive('a.pdf', 'application/pdf', { thumbnailLink: LINK }), true, false],
    ['a PDF without one', drive('a.pdf', 'application/pdf'), false, false],
    ['a folder with a link', drive('Ảnh', 'application/vnd.google-apps.folder', { isFolder: true, thumbnailLink: LINK }), false, false],
  ])('%s', (_case, file, thumbnail, previewable) => {
    expect(hasDriveThumbnail(file)).toBe(thumbnail);
    expect(isDrivePreviewable(file)).toBe(previewable);
  });
});

describe('isLocalPreviewable', () => {
  it.each([
    [local('ảnh.JPEG'), true],
    [local('biểu-tượng.svg'), true],
    [local('a.avif', { size: 15 * MB }), true],
    [local('a.png', { size: 15 * MB + 1 }), false],
    [local('.png'), false],
    [local('photo.'), false],
    [local('a.tiff'), false],
    [local('Ảnh.png', { isDir: true }), false],
  ])('%o → %s', (entry, expected) => {
    expect(isLocalPreviewable(entry)).toBe(expected);
  });
});

describe('driveTypeBadge', () => {
  it.each([
    [drive('Ảnh', 'application/vnd.google-apps.folder', { isFolder: true }), 'Thư mục', 'folder'],
    [drive('x.heic', 'image/heic'), 'HEIC', 'image'],
    [drive('không đuôi', 'image/png'), 'IMG', 'image'],
    [drive('clip', 'video/mp4'), 'VIDEO', 'video'],
    [drive('bài hát', 'audio/mpeg'), 'AUDIO', 'audio'],
    [drive('tài liệu.docx', 'application/pdf'), 'PDF', 'pdf'],
    [drive('Bảng', 'application/vnd.google-apps.spreadsheet'), 'SHEET', 'sheet'],
    [drive('dữ liệu.csv', 'application/octet-stream'), 'CSV', 'sheet'],
    [drive('gói', 'application/x-7z-compressed'), 'ZIP', 'archive'],
    [drive('gói.tar', 'application/x-tar'), 'TAR', 'archive'],
    [drive('cấu hình', 'application/json'), 'CODE', 'code'],
    [drive('ghi chú.txt', 'text/plain'), 'TXT', 'code'],
    [drive('Văn bản', 'application/vnd.google-apps.document'), 'DOC', 'doc'],
    [drive('bản.doc', 'application/msword'), 'DOC', 'doc'],
    [drive('máy.bin', 'application/octet-stream'), 'BIN', 'file'],
    [drive('lạ', 'application/octet-stream'), 'FILE', 'file'],
  ])('%o', (file, label, tone) => {
    expect(driveTypeBadge(file)).toEqual({ label, tone });
  });
});

describe('localTypeBadge', () => {
  it.each([
    [local('Ảnh', { isDir: true }), 'Thư mục', 'folder'],
    [local('a.webp'), 'WEBP', 'image'],
    [local('phim.mkv'), 'MKV', 'video'],
    [local('main.ts'), 'TS', 'video'],
    [local('bài.flac'), 'FLAC', 'audio'],
    [local('hợp đồng.pdf'), 'PDF', 'pdf'],
    [local('bảng.ods'), 'ODS', 'sheet'],
    [local('bản sao.iso'), 'ISO', 'archive'],
    [local('App.tsx'), 'TSX', 'code'],
    [local('trình bày.pptx'), 'PPTX', 'doc'],
    [local('máy.exe'), 'EXE', 'file'],
    [local('Makefile'), 'FILE', 'file'],
  ])('%o', (entry, label, tone) => {
    expect(localTypeBadge(entry)).toEqual({ label, tone });
  });
});

describe('typeIcon', () => {
  it.each([
    ['folder', Folder, 36],
    ['video', Film, 32],
    ['pdf', FileText, 32],
    ['doc', FileText, 32],
    ['file', File, 32],
  ] as const)('%s', (tone, Icon, size) => {
    expect(typeIcon(tone)).toEqual({ Icon, size });
  });
});
