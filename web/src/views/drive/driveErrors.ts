// How the Drive views word Drive failures: `friendlyDriveError` turns a back-end failure text
// (often prefixed by the failing item's id in a batch) into a short Vietnamese sentence for the
// common Google errors, and `isVanishedFolder` tells a listing failure of a folder that is gone.

const ITEM_ID_PREFIX = /^[A-Za-z0-9_-]{10,}:\s*/;
const INVALID_INPUT_PREFIX = /^Dữ liệu đầu vào không hợp lệ:\s*/i;

const FRIENDLY_RULES: ReadonlyArray<{ needles: readonly string[]; text: string }> = [
  {
    needles: ['sufficient permissions', 'insufficientfilepermissions', 'cannotdelete', 'cannotmodify', '(403)'],
    text: 'Bạn không có quyền thực hiện thao tác này (tệp có thể do người khác sở hữu hoặc bạn chỉ có quyền xem).',
  },
  {
    needles: ['file not found', '(404)'],
    text: 'Không tìm thấy tệp hoặc thư mục trên Google Drive (có thể đã bị xóa hoặc thu hồi quyền).',
  },
  {
    needles: ['storagequotaexceeded', 'quota exceeded'],
    text: 'Dung lượng Google Drive đã đầy hoặc vượt giới hạn, vui lòng kiểm tra lại.',
  },
  {
    needles: ['ratelimitexceeded', 'userratelimitexceeded', '(429)'],
    text: 'Google Drive đang giới hạn tần suất yêu cầu, vui lòng thử lại sau vài giây.',
  },
  {
    needles: ['invalid credentials', '(401)'],
    text: 'Phiên đăng nhập Google đã hết hạn, vui lòng đăng nhập lại.',
  },
];

export function friendlyDriveError(text: string): string {
  const rest = text.trim().replace(ITEM_ID_PREFIX, '').replace(INVALID_INPUT_PREFIX, '');
  const lower = rest.toLowerCase();
  for (const rule of FRIENDLY_RULES) {
    if (rule.needles.some((needle) => lower.includes(needle))) return rule.text;
  }
  return rest;
}

/**
 * A listing failure that means the open folder no longer exists. The test is deliberately loose:
 * any "404" in the text counts, also one inside an id the message quotes.
 */
export function isVanishedFolder(folderId: string, text: string): boolean {
  if (folderId === 'root') return false;
  return text.includes('404') || text.toLowerCase().includes('not found');
}

/** The host of Google's Drive web site; a failure naming it gets the "Mở Google Drive" button. */
export const DRIVE_WEB_HOST = 'drive.google.com';
export const SHARED_WITH_ME_URL = `https://${DRIVE_WEB_HOST}/drive/shared-with-me`;

