import { describe, expect, it } from 'vitest';
import { friendlyDriveError } from '../src/views/drive/driveErrors';

const NO_PERMISSION =
  'Bạn không có quyền thực hiện thao tác này (tệp có thể do người khác sở hữu hoặc bạn chỉ có quyền xem).';
const NOT_FOUND = 'Không tìm thấy tệp hoặc thư mục trên Google Drive (có thể đã bị xóa hoặc thu hồi quyền).';
const QUOTA = 'Dung lượng Google Drive đã đầy hoặc vượt giới hạn, vui lòng kiểm tra lại.';
const RATE = 'Google Drive đang giới hạn tần suất yêu cầu, vui lòng thử lại sau vài giây.';
const EXPIRED = 'Phiên đăng nhập Google đã hết hạn, vui lòng đăng nhập lại.';

describe('friendlyDriveError', () => {
  it.each([
    // A batch failure: id prefix, invalid-input prefix in another case, a Google reason in mixed case.
    ['1AbCdEfGhIjKlMn: DỮ LIỆU ĐẦU VÀO KHÔNG HỢP LỆ:   The user cannot edit (CannotModifyFile)', NO_PERMISSION],
    ['The user does not have sufficient permissions for this file.', NO_PERMISSION],
    ['insufficientFilePermissions', NO_PERMISSION],
    ['Drive API trả lỗi (403): forbidden', NO_PERMISSION],
    ['cannotDeleteSharedDrive', NO_PERMISSION],
    ['File not found: 1xyz', NOT_FOUND],
    ['Drive API trả lỗi (404)', NOT_FOUND],
    ['storageQuotaExceeded', QUOTA],
    ['User quota exceeded', QUOTA],
    ['userRateLimitExceeded', RATE],
    ['Drive API trả lỗi (429)', RATE],
    ['Invalid Credentials', EXPIRED],
    ['HTTP (401) unauthorized', EXPIRED],
    // Permission wins over not-found when both appear.
    ['(404) after (403)', NO_PERMISSION],
  ])('%s', (text, shown) => {
    expect(friendlyDriveError(text)).toBe(shown);
  });

  it.each([
    ['  Dữ liệu đầu vào không hợp lệ: Tên thư mục trống  ', 'Tên thư mục trống'],
    ['abc-DEF_12: Lối tắt không thể chia sẻ', 'Lối tắt không thể chia sẻ'],
    // Nine id characters are not an item id; a space before the colon is not one either.
    ['abcdefghi: Lỗi lạ', 'abcdefghi: Lỗi lạ'],
    ['RequestTimeout : hết thời gian', 'RequestTimeout : hết thời gian'],
    // The invalid-input prefix only counts at the start.
    ['Không thể xóa 2 mục: Dữ liệu đầu vào không hợp lệ: x', 'Không thể xóa 2 mục: Dữ liệu đầu vào không hợp lệ: x'],
  ])('keeps the remainder of %j', (text, shown) => {
    expect(friendlyDriveError(text)).toBe(shown);
  });
});
