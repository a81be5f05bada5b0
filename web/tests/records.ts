// Builds the back end's records for the page's tests from the page's own start values: settings
// with a download folder, a signed-out status with a built-in OAuth client, idle statistics; the
// fields a test names replace the defaults.
import type { AppSettings, AuthStatus, TransferStats } from '../src/lib/types';
import { INITIAL_AUTH, INITIAL_SETTINGS, INITIAL_STATS } from '../src/views/shell/shellModel';

export function appSettings(fields: Partial<AppSettings> = {}): AppSettings {
  return { ...INITIAL_SETTINGS, downloadDir: '/home/an/Tải về', ...fields };
}

export function authStatus(fields: Partial<AuthStatus> = {}): AuthStatus {
  return { ...INITIAL_AUTH, configured: true, hasBuiltinOauth: true, accounts: [], ...fields };
}

export function transferStats(fields: Partial<TransferStats> = {}): TransferStats {
  return { ...INITIAL_STATS, timestampMs: 1_700_000_000_000, ...fields };
}
