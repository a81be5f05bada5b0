// The settings view's fixed rows and small rules, kept apart from React: the engine sliders, the
// switch rows, how the speed-limit field's text becomes `speedLimitMbps`, the update card's status
// line and the OAuth row's texts.
import type { AppSettings, AuthStatus } from '../../lib/types';
import type { UpdaterState } from '../update/useUpdater';

type NumberKey = 'downloadStreams' | 'uploadChunkMb' | 'maxConcurrentUploads' | 'maxConcurrentDownloads';
export type SwitchKey =
  | 'enableHttp3'
  | 'adaptiveChunking'
  | 'skipDuplicatesMd5'
  | 'verifyDownloadMd5'
  | 'minimizeToTray'
  | 'notifyOnComplete'
  | 'keepAwake';

export interface SliderRow {
  key: NumberKey;
  id: string;
  label: string;
  min: number;
  max: number;
  step: number;
  unit: string;
  description: string | null;
}

export const ENGINE_SLIDERS: readonly SliderRow[] = [
  {
    key: 'downloadStreams',
    id: 's-dl-streams',
    label: 'Số luồng tải mỗi file',
    min: 1,
    max: 16,
    step: 1,
    unit: 'luồng',
    description: 'Mặc định 8 luồng. Tăng lên 12–16 với mạng cáp quang băng thông lớn.',
  },
  {
    key: 'uploadChunkMb',
    id: 's-up-chunk',
    label: 'Kích thước Chunk Upload khởi điểm',
    min: 4,
    max: 256,
    step: 4,
    unit: 'MB',
    description:
      'Stream trực tiếp từ ổ đĩa (chỉ tốn ~256 KB RAM/luồng). Chunk lớn tới 256 MB giúp 1 file lớn giữ tốc độ tối đa liên tục.',
  },
  {
    key: 'maxConcurrentUploads',
    id: 's-conc-up',
    label: 'Số file Upload đồng thời',
    min: 1,
    max: 16,
    step: 1,
    unit: 'luồng',
    description:
      'Multi-Socket Striping: mỗi luồng mở kết nối TCP/QUIC độc lập. Tệp ≤ 5 MB tự động dùng Multipart 1-Shot (1 request duy nhất).',
  },
  {
    key: 'maxConcurrentDownloads',
    id: 's-conc-dl',
    label: 'Số file Download đồng thời',
    min: 1,
    max: 12,
    step: 1,
    unit: 'file',
    description: null,
  },
];

export interface SwitchRow {
  key: SwitchKey;
  title: string;
  description: string;
}

export const ENGINE_SWITCHES: readonly SwitchRow[] = [
  {
    key: 'enableHttp3',
    title: 'Ưu tiên HTTP/3 (QUIC)',
    description:
      'Mặc định tắt để ưu tiên HTTP/2 ổn định và đạt băng thông upload tối đa. Chỉ bật nếu mạng hỗ trợ UDP/QUIC tốt.',
  },
  {
    key: 'adaptiveChunking',
    title: 'Adaptive Chunk Sizing',
    description: 'Tự tăng chunk lên tới 256 MB khi mạng nhanh, giảm xuống 4 MB khi mạng yếu để chống timeout.',
  },
  {
    key: 'skipDuplicatesMd5',
    title: 'Bỏ qua file trùng lặp (MD5)',
    description: 'Chỉ kiểm tra MD5 nếu trùng tên & kích thước; file mới được upload ngay ở giây thứ 0.',
  },
  {
    key: 'verifyDownloadMd5',
    title: 'Xác minh toàn vẹn MD5 sau khi tải xong',
    description:
      'Đảm bảo file tải về khớp 100% với Drive. Có thể tắt khi tải file cực lớn trên ổ HDD/ổ ngoài để hoàn tất tức thì.',
  },
];

export const SYSTEM_SWITCHES: readonly SwitchRow[] = [
  {
    key: 'minimizeToTray',
    title: 'Thu gọn xuống khay hệ thống khi đóng cửa sổ',
    description:
      'Bấm nút đóng chỉ ẩn cửa sổ xuống Menu Bar / System Tray để tiếp tục chạy ngầm (bấm “Thoát hẳn Zephlane” trên khay để tắt hẳn).',
  },
  {
    key: 'notifyOnComplete',
    title: 'Thông báo khi hoàn tất hàng đợi',
    description: 'Gửi thông báo hệ điều hành khi toàn bộ tác vụ truyền tải đang chạy hoàn tất.',
  },
  {
    key: 'keepAwake',
    title: 'Tự động chống ngủ máy khi đang truyền tải',
    description: 'Giữ máy không tự Sleep trong khi hàng đợi Upload / Download đang hoạt động.',
  },
];

/**
 * The speed limit for the field's text: empty or unreadable counts as 0, negatives become 0,
 * fractions stay as typed.
 */
export function parseSpeedLimit(text: string): number {
  const value = Number(text.trim());
  if (text.trim() === '' || !Number.isFinite(value)) return 0;
  return Math.max(0, value);
}

/** The settings with one engine or system value replaced. */
export function withSetting<K extends keyof AppSettings>(
  settings: AppSettings,
  key: K,
  value: AppSettings[K],
): AppSettings {
  return { ...settings, [key]: value };
}

/** The update host of this build, shown until the shell names the one its updater uses. */
export const UPDATE_HOST = 'updates.zephlane.app';

export function updateStatusLine(
  updater: Pick<UpdaterState, 'status' | 'availableVersion' | 'progressPct' | 'error' | 'updateHost'>,
): string {
  switch (updater.status) {
    case 'checking':
      return 'Đang kiểm tra phiên bản mới...';
    case 'up-to-date':
      return 'Bạn đang sử dụng phiên bản mới nhất.';
    case 'available':
      return `Đã có phiên bản mới v${updater.availableVersion ?? ''}.`;
    case 'downloading':
      return `Đang tải bản cập nhật... ${updater.progressPct}%`;
    case 'installing':
      return 'Đang cài đặt bản cập nhật và khởi động lại...';
    case 'error':
      return `Không thể kiểm tra cập nhật: ${updater.error ?? ''}`;
    default:
      return `Tự động kiểm tra cập nhật từ ${updater.updateHost}.`;
  }
}

/** A check cannot start while one runs or while an update is being installed. */
export function updateCheckDisabled(status: UpdaterState['status']): boolean {
  return status === 'checking' || status === 'downloading' || status === 'installing';
}

export function oauthRowTexts(auth: Pick<AuthStatus, 'hasBuiltinOauth' | 'usingCustomOauth'>): {
  description: string;
  button: string;
} {
  if (auth.hasBuiltinOauth && !auth.usingCustomOauth) {
    return {
      description: 'Đang dùng Google OAuth Client tích hợp sẵn của Zephlane.',
      button: 'Google OAuth (Tích hợp)',
    };
  }
  return { description: 'Quản lý Google OAuth Client ID / Secret tùy chỉnh.', button: 'Cấu hình OAuth' };
}
