// Image loading for thumbnails and previews: each loader answers a data URL of one Drive item or
// local image. For now every call goes straight to its back-end command; bounded concurrency,
// in-memory caches and the in-page reduction of local thumbnails come with the image views, and
// `evictDriveImages` is where the command layer drops deleted Drive items from those caches.
import { invoke } from './bridge';
import type { DriveFile } from './types';

function driveImageArgs(file: DriveFile): Record<string, unknown> {
  return {
    fileId: file.id,
    thumbnailLink: file.thumbnailLink ?? null,
    mimeType: file.mimeType,
    size: file.size,
  };
}

export function getDriveThumbnail(file: DriveFile): Promise<string> {
  return invoke<string>('get_drive_thumbnail', driveImageArgs(file));
}

export function getDriveImagePreview(file: DriveFile): Promise<string> {
  return invoke<string>('get_drive_image_preview', driveImageArgs(file));
}

export function getLocalImagePreview(path: string): Promise<string> {
  return invoke<string>('get_local_image_preview', { path });
}

/** Until the page reduces images itself, a local thumbnail is the full preview. */
export function getLocalImageThumbnail(path: string): Promise<string> {
  return invoke<string>('get_local_image_preview', { path });
}

/** Removes Drive items from the thumbnail and preview caches; nothing is cached yet. */
export function evictDriveImages(ids: readonly string[]): void {
  void ids;
}
