// Texts and answer handling of the transfers view's own actions: the link download, uploads picked
// with the native dialog and the share link of an uploaded file. The view calls these around its
// `api` calls; nothing here touches React or the back end.

export const EMPTY_LINK_ERROR = 'Vui lòng dán link hoặc ID Google Drive cần tải.';
export const SHARE_NO_LINK_ERROR = 'Không tạo được link chia sẻ cho tệp này.';
export const LINK_TARGET_DIALOG_TITLE = 'Chọn thư mục lưu file tải từ link';
export const UPLOAD_FOLDERS_DIALOG_TITLE = 'Chọn thư mục tải lên Google Drive';
export const UPLOAD_FILES_DIALOG_TITLE = 'Chọn tệp tải lên Google Drive';

/** The paths of a multiple-selection answer of the native open dialog; empty when cancelled. */
export function pickedPaths(answer: string | string[] | null | undefined): string[] {
  if (typeof answer === 'string') return answer === '' ? [] : [answer];
  if (Array.isArray(answer)) return answer.filter((path) => typeof path === 'string' && path !== '');
  return [];
}

/** The one folder of a single-selection answer; null when cancelled or when it is not one path. */
export function singlePickedPath(answer: string | string[] | null | undefined): string | null {
  const paths = pickedPaths(answer);
  return paths.length === 1 ? paths[0] : null;
}

export function linkSuccessText(queued: number): string {
  return `Đã thêm ${queued} tệp vào hàng đợi tải xuống tốc độ cao.`;
}

export function uploadQueuedToast(paths: number): string {
  return `Đã thêm ${paths} mục vào hàng đợi tải lên My Drive`;
}

export function shareCopiedToast(fileName: string): string {
  return `Đã copy link chia sẻ "${fileName}"`;
}

/** Shown instead when the clipboard refused the link, so the user can still read it. */
export function shareCreatedToast(url: string): string {
  return `Đã tạo link chia sẻ: ${url}`;
}

