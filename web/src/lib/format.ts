// Display formatters shared by the views: byte counts, speeds, durations and the stem/extension
// split of file names. Decimals are rounded half up on the exact value of the number, which
// Number.prototype.toFixed does not do for every input, so `toFixedHalfUp` works on the exact
// binary fraction instead.

const TWO = BigInt(2);
const TEN = BigInt(10);

/** Exact value of a finite, non-negative double as mantissa × 2^exponent. */
function decompose(value: number): { mantissa: bigint; exponent: number } {
  const view = new DataView(new ArrayBuffer(8));
  view.setFloat64(0, value);
  const high = view.getUint32(0);
  const low = view.getUint32(4);
  const biased = (high >>> 20) & 0x7ff;
  const fraction = (BigInt(high & 0xfffff) << BigInt(32)) | BigInt(low);
  if (biased === 0) return { mantissa: fraction, exponent: -1074 };
  return { mantissa: fraction | (BigInt(1) << BigInt(52)), exponent: biased - 1075 };
}

/** `value` with exactly `digits` decimals, ties rounded up; for finite values of at least 0. */
export function toFixedHalfUp(value: number, digits: number): string {
  const { mantissa, exponent } = decompose(value);
  const scale = TEN ** BigInt(digits);
  let scaled: bigint;
  if (exponent >= 0) {
    scaled = mantissa * TWO ** BigInt(exponent) * scale;
  } else {
    const denominator = TWO ** BigInt(-exponent);
    scaled = (mantissa * scale * TWO + denominator) / (denominator * TWO);
  }
  const text = scaled.toString().padStart(digits + 1, '0');
  if (digits === 0) return text;
  return `${text.slice(0, -digits)}.${text.slice(-digits)}`;
}

const BYTE_UNITS = ['B', 'KB', 'MB', 'GB', 'TB'];

/** A byte count with B, KB, MB, GB or TB; one decimal below 100 of a unit above bytes. */
export function formatBytes(bytes: number): string {
  if (!Number.isFinite(bytes) || bytes <= 0) return '0 B';
  const index = Math.min(Math.floor(Math.log(bytes) / Math.log(1024)), BYTE_UNITS.length - 1);
  const value = bytes / 1024 ** index;
  const digits = index === 0 || value >= 100 ? 0 : 1;
  return `${toFixedHalfUp(value, digits)} ${BYTE_UNITS[index]}`;
}

const MIB = 1024 * 1024;

/** A speed in whole KB/s below 1 MiB/s, else in MB/s with two decimals. */
export function formatSpeed(bytesPerSecond: number): string {
  if (!Number.isFinite(bytesPerSecond) || bytesPerSecond <= 0) return '0 MB/s';
  if (bytesPerSecond < MIB) return `${toFixedHalfUp(bytesPerSecond / 1024, 0)} KB/s`;
  return `${toFixedHalfUp(bytesPerSecond / MIB, 2)} MB/s`;
}

/** "1h 1m", "1m 1s" or "59s"; "—" when unknown. */
export function formatDuration(seconds: number | null | undefined): string {
  if (seconds === null || seconds === undefined || !Number.isFinite(seconds)) return '—';
  if (seconds <= 0) return '0s';
  const hours = Math.floor(seconds / 3600);
  const minutes = Math.floor((seconds % 3600) / 60);
  const rest = Math.floor(seconds % 60);
  if (hours > 0) return `${hours}h ${minutes}m`;
  if (minutes > 0) return `${minutes}m ${rest}s`;
  return `${rest}s`;
}

let collator: Intl.Collator | null = null;

/** The order of names in every list: numbers by value, case and accents ignored. One collator,
 *  because creating one per comparison would dominate long sorts; made at the first comparison,
 *  not when the page loads, since the page's first one costs the locale data's start-up. */
export const nameCollator = {
  compare: (a: string, b: string): number =>
    (collator ??= new Intl.Collator('vi', { numeric: true, sensitivity: 'base' })).compare(a, b),
};

/** Splits at the last dot; a leading or trailing dot belongs to the stem. */
export function splitFileName(name: string): { stem: string; ext: string } {
  const dot = name.lastIndexOf('.');
  if (dot <= 0 || dot === name.length - 1) return { stem: name, ext: '' };
  return { stem: name.slice(0, dot), ext: name.slice(dot) };
}
