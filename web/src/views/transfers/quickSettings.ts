// The two settings the transfers view changes itself: the quick bandwidth limit select and the
// keep-awake switch. These give the select's options, the value to save and the toast texts; the
// view saves the whole settings with `updateSettings` and hands the answer to the shell.
import type { AppSettings } from '../../lib/types';

/** MB/s as `speedLimitMbps` takes them; 0 is no limit. */
export const QUICK_LIMITS: readonly number[] = [0, 5, 15, 30, 60];

export interface LimitOption {
  value: string;
  label: string;
}

/** The select's options; a current limit that is not a quick one comes first so it stays selected. */
export function quickLimitOptions(current: number): LimitOption[] {
  const options = QUICK_LIMITS.map((limit) => ({
    value: String(limit),
    label: limit === 0 ? 'Tốc độ: Không giới hạn' : `Giới hạn: ${limit} MB/s`,
  }));
  if (QUICK_LIMITS.includes(current)) return options;
  return [{ value: String(current), label: `Giới hạn: ${current} MB/s` }, ...options];
}

/** The select's value read as a limit; 0 when it is not a number. */
export function parseQuickLimit(value: string): number {
  const limit = Number(value);
  return Number.isNaN(limit) ? 0 : limit;
}

export function withSpeedLimit(settings: AppSettings, limit: number): AppSettings {
  return { ...settings, speedLimitMbps: limit };
}

export function speedLimitToast(limit: number): string {
  return limit === 0 ? 'Đã mở không giới hạn tốc độ truyền' : `Đã giới hạn tốc độ ở mức ${limit} MB/s`;
}

/** The settings after pressing the keep-awake button. */
export function withKeepAwakeToggled(settings: AppSettings): AppSettings {
  return { ...settings, keepAwake: settings.keepAwake === false };
}

export function keepAwakeToast(keepAwake: boolean): string {
  return keepAwake ? 'Đã bật chống ngủ máy khi truyền tải' : 'Đã tắt chống ngủ máy khi truyền tải';
}

/** The keep-awake button is pressed unless the setting is explicitly off. */
export function keepAwakePressed(settings: Pick<AppSettings, 'keepAwake'>): boolean {
  return settings.keepAwake !== false;
}
