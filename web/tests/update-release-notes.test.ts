// Release notes as display lines and the release date as Vietnamese text.
import { describe, expect, it } from 'vitest';
import { formatReleaseDate, splitReleaseNotes } from '../src/views/update/releaseNotes';

const NO_NOTES = 'Nâng cấp hiệu năng truyền tải đa luồng và độ ổn định toàn ứng dụng.';
const GENERIC = 'Cập nhật tính năng mới và tối ưu hiệu năng.';

// 86 characters, two commas each followed by a space.
const LONG_THREE = 'tăng tốc tải lên nhiều luồng cho tệp lớn, sửa lỗi treo khi mạng chập chờn, giao diện mới';
const LONG_TWO = 'tăng tốc tải lên nhiều luồng cho tệp lớn và ổn định hơn trên mạng yếu, giao diện mới gọn';

describe('splitReleaseNotes', () => {
  it.each<[string, string | null | undefined, string[]]>([
    ['none', null, [NO_NOTES]],
    ['undefined', undefined, [NO_NOTES]],
    ['only white space', ' \n\t \r\n', [NO_NOTES]],
    ['a change type with scope, then a bullet', 'feat(sync): thêm đồng bộ thư mục\n• sửa lỗi tải', ['Thêm đồng bộ thư mục', 'Sửa lỗi tải']],
    ['carriage returns and blank lines', '- một\r\n\r\n  * hai  \r\n', ['Một', 'Hai']],
    ['change types in any case, without scope or space', 'FIX:sửa A\nPerf:  nhanh hơn\nchore(ci)(x): giữ', ['Sửa A', 'Nhanh hơn', 'Chore(ci)(x): giữ']],
    ['a run of bullets needs white space after it', '--* ba\n-bốn', ['Ba', '-bốn']],
    ['a word that only starts like a change type stays', 'fixed: không phải tiền tố\nuix: cũng vậy', ['Fixed: không phải tiền tố', 'Uix: cũng vậy']],
    ['several lines that clean to nothing', 'feat:\n- docs:', [GENERIC]],
    ['several lines, one cleaning to nothing', 'ci:\nmới', ['Mới']],
    ['bulleted parts joined by a semicolon and a space', '- nhanh hơn; • ổn định hơn', ['Nhanh hơn', 'Ổn định hơn']],
    ['semicolon followed by other white space splits once one space is there', 'a;\tb; c', ['A', 'B', 'C']],
    ['a semicolon without a space does not split', 'a;b', ['A;b']],
    ['semicolon parts cleaning to one: the whole line is cleaned', 'feat:; chỉ một', ['; chỉ một']],
    ['long line with two commas', LONG_THREE, ['Tăng tốc tải lên nhiều luồng cho tệp lớn', 'Sửa lỗi treo khi mạng chập chờn', 'Giao diện mới']],
    ['long line with one comma', LONG_TWO, ['Tăng tốc tải lên nhiều luồng cho tệp lớn và ổn định hơn trên mạng yếu, giao diện mới gọn']],
    ['short line with two commas', 'a, b, c', ['A, b, c']],
    ['only a change type', 'refactor(core): ', [GENERIC]],
    ['a lone bullet', '•', ['•']],
    ['a lone dash among lines', '-\nx', ['-', 'X']],
  ])('%s', (_case, notes, lines) => {
    expect(splitReleaseNotes(notes)).toEqual(lines);
  });

  it('counts characters, not UTF-16 units, against the 80-character limit', () => {
    // 80 characters but 154 units: one line; one character more: three.
    const base = 'a, b, ' + '😀'.repeat(74);
    expect(splitReleaseNotes(base)).toHaveLength(1);
    expect(splitReleaseNotes(base + '😀')).toEqual(['A', 'B', '😀'.repeat(75)]);
  });
});

describe('formatReleaseDate', () => {
  it.each([null, undefined, '', '   ', 'không phải ngày', '2026-13-45T99:00:00Z'])('%j gives no date', (date) => {
    expect(formatReleaseDate(date)).toBeNull();
  });

  it('shows a parsed date with the Vietnamese month and a time', () => {
    // Midday UTC is the same calendar day in every time zone a test machine uses.
    const text = formatReleaseDate('2026-12-14T12:00:00Z');
    expect(text).toMatch(/14 thg 12, 2026/);
    expect(text).toMatch(/\d{2}:\d{2}/);
  });
});
