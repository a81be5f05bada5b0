// How a release's notes and date are shown: `splitReleaseNotes` turns the free text of a release
// into display lines (the dialog's change list, the banner's summary, the settings card's bullets)
// and `formatReleaseDate` the release date into a Vietnamese date and time. Plain functions, used
// by the update dialog, the banner and the settings card.

/** Shown when a release carries no notes at all. */
export const NO_NOTES_LINE = 'Nâng cấp hiệu năng truyền tải đa luồng và độ ổn định toàn ứng dụng.';
/** Shown when the notes held only prefixes and bullets. */
export const GENERIC_NOTES_LINE = 'Cập nhật tính năng mới và tối ưu hiệu năng.';

const BULLET = /^[-*•]+\s+/u;
const CHANGE_TYPE = /^(?:feat|fix|perf|ui|refactor|chore|docs|ci|style)(?:\([^)]*\))?:\s*/iu;
const LONG_LINE = 80;

/** One note line as shown: no bullet, no commit-style change type, first letter in upper case. */
export function cleanNoteLine(line: string): string {
  const stripped = line.trim().replace(BULLET, '').replace(CHANGE_TYPE, '').trim();
  return stripped.replace(/^./u, (first) => first.toUpperCase());
}

function cleanAll(parts: string[]): string[] {
  return parts.map(cleanNoteLine).filter((part) => part !== '');
}

/** The display lines of a release's notes; never empty. */
export function splitReleaseNotes(notes: string | null | undefined): string[] {
  const text = (notes ?? '').trim();
  if (text === '') return [NO_NOTES_LINE];
  const lines = text
    .split(/\r?\n/u)
    .map((line) => line.trim())
    .filter((line) => line !== '');
  if (lines.length > 1) {
    const cleaned = cleanAll(lines);
    return cleaned.length > 0 ? cleaned : [GENERIC_NOTES_LINE];
  }
  // One line may still pack several changes: "a; b" or a long "a, b, c".
  const line = lines[0];
  if (line.includes('; ')) {
    const parts = cleanAll(line.split(/;\s+/u));
    if (parts.length >= 2) return parts;
  }
  if (Array.from(line).length > LONG_LINE) {
    const parts = cleanAll(line.split(/,\s+/u));
    if (parts.length >= 3) return parts;
  }
  const single = cleanNoteLine(line);
  return [single !== '' ? single : GENERIC_NOTES_LINE];
}

const DATE_FORMAT: Intl.DateTimeFormatOptions = { dateStyle: 'medium', timeStyle: 'short' };

/** The release date in Vietnamese conventions, or null when there is none or it does not parse. */
export function formatReleaseDate(date: string | null | undefined): string | null {
  if (date === null || date === undefined || date.trim() === '') return null;
  const parsed = new Date(date);
  if (Number.isNaN(parsed.getTime())) return null;
  try {
    return new Intl.DateTimeFormat('vi-VN', DATE_FORMAT).format(parsed);
  } catch {
    return null;
  }
}
