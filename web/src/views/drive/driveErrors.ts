// `friendlyDriveError`: turns a Drive failure text into what the Drive views show. Batch commands
// prefix each failure with the item id and the back end may add its invalid-input prefix; both are
// dropped, and the usual Google error kinds become plain Vietnamese sentences. Pure, no React.

const FRIENDLY_TEXTS: readonly [readonly string[], string][] = [
  [
    ['sufficient permissions', 'insufficientfilepermissions', 'cannotdelete', 'cannotmodify', '(403)'],
    'Bạn không có quyền thực hiện thao tác này (tệp có thể do người khác sở hữu hoặc bạn chỉ có quyền xem).',
  ],
  [
    ['file not found', '(404)'],
    'Không tìm thấy tệp hoặc thư mục trên Google Drive (có thể đã bị xóa hoặc thu hồi quyền).',
  ],
  [
    ['storagequotaexceeded', 'quota exceeded'],
    'Dung lượng Google Drive đã đầy hoặc vượt giới hạn, vui lòng kiểm tra lại.',
  ],
  [
    ['ratelimitexceeded', 'userratelimitexceeded', '(429)'],
    'Google Drive đang giới hạn tần suất yêu cầu, vui lòng thử lại sau vài giây.',
  ],
  [['invalid credentials', '(401)'], 'Phiên đăng nhập Google đã hết hạn, vui lòng đăng nhập lại.'],
];

// The item id a batch puts before each failure: at least 10 id characters and a colon.
const ITEM_ID_PREFIX = /^[A-Za-z0-9_-]{10,}:\s*/u;
const INVALID_INPUT_PREFIX = /^dữ liệu đầu vào không hợp lệ:\s*/iu;

export function friendlyDriveError(text: string): string {
  const remainder = text.trim().replace(ITEM_ID_PREFIX, '').replace(INVALID_INPUT_PREFIX, '');
  const lower = remainder.toLowerCase();
  for (const [needles, shown] of FRIENDLY_TEXTS) {
    if (needles.some((needle) => lower.includes(needle))) return shown;
  }
  return remainder;
}

/** The text of a command's rejection (the bridge rejects with text; anything else is stringified). */
export function failureText(reason: unknown): string {
  if (typeof reason === 'string') return reason;
  if (reason instanceof Error) return reason.message;
  return String(reason);
}
