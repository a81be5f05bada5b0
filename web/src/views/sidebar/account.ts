// What the sidebar's account card shows for a sign-in status: the name, e-mail and avatar letter
// lines, which stored account is the current one, and the Drive quota bar and text. Pure; the
// account card renders these.
import { formatBytes, toFixedHalfUp } from '../../lib/format';
import type { AccountSummary, AuthStatus } from '../../lib/types';

export function accountName(auth: AuthStatus): string {
  return auth.userName || 'Google Account';
}

export function accountEmailLine(auth: AuthStatus): string {
  return auth.userEmail || 'Đã kết nối';
}

/** The avatar's letter when there is no photo. */
export function avatarLetter(auth: AuthStatus): string {
  const source = auth.userName || auth.userEmail || 'G';
  // By code point, so a letter outside the basic plane is not cut in half.
  return (Array.from(source)[0] ?? 'G').toUpperCase();
}

/** The signed-in address may be stored in another letter case than the account list's entry. */
export function isCurrentAccount(auth: AuthStatus, account: AccountSummary): boolean {
  return !!auth.userEmail && auth.userEmail.toLowerCase() === account.email.toLowerCase();
}

export interface Quota {
  /** 0..100 */
  percent: number;
  text: string;
}

/** The quota bar and its text, or null when the limit is unknown or 0 (nothing is shown). */
export function quotaOf(auth: Pick<AuthStatus, 'storageUsed' | 'storageLimit'>): Quota | null {
  const limit = auth.storageLimit ?? 0;
  if (!(limit > 0)) return null;
  const used = auth.storageUsed ?? 0;
  const percent = Math.min(100, (used / limit) * 100);
  return {
    percent,
    text: `${formatBytes(used)} / ${formatBytes(limit)} (${toFixedHalfUp(Math.max(0, percent), 0)}%)`,
  };
}
