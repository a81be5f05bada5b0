// The Drive browser's pure rules: error wording, kind and size filters, sort orders, the select-all
// rule, stored trails, place flags and where files can go, the split ratio and the context menu's
// placement.
import { describe, expect, it } from 'vitest';
import { friendlyDriveError, isVanishedFolder } from '../src/views/drive/driveErrors';
import {
  driveKindOf,
  matchesSizeFilter,
  nextSort,
  pruneSelection,
  toggleSelectAll,
  visibleItems,
  type DriveFilters,
  type SizeFilter,
  type SortState,
} from '../src/views/drive/driveFilters';
import { clampSplitRatio, contextMenuPosition, parseSplitRatio, ratioAtPointer } from '../src/views/drive/driveLayout';
import { canTakeFiles, parseStoredTrail, placeFlags, trailPathLabel } from '../src/views/drive/driveTrail';
import { dropTarget, MY_DRIVE, type DriveFolder } from '../src/views/shell/shellModel';
import { driveFile, folder } from './driveFile';

const NO_PERMISSION =
  'Bạn không có quyền thực hiện thao tác này (tệp có thể do người khác sở hữu hoặc bạn chỉ có quyền xem).';
const NOT_FOUND = 'Không tìm thấy tệp hoặc thư mục trên Google Drive (có thể đã bị xóa hoặc thu hồi quyền).';
const QUOTA = 'Dung lượng Google Drive đã đầy hoặc vượt giới hạn, vui lòng kiểm tra lại.';
const RATE = 'Google Drive đang giới hạn tần suất yêu cầu, vui lòng thử lại sau vài giây.';
const EXPIRED = 'Phiên đăng nhập Google đã hết hạn, vui lòng đăng nhập lại.';

describe('friendlyDriveError', () => {
  it.each([
    ['1AbC_def-XYZ: Dữ liệu đầu vào không hợp lệ: The user does not have CannotModify rights', NO_PERMISSION],
    ['  Google API error (403): insufficientFilePermissions  ', NO_PERMISSION],
    ['Insufficient permissions for this file', NO_PERMISSION],
    ['File not found: 1abc', NOT_FOUND],
    ['Drive API (404) missing', NOT_FOUND],
    ['storageQuotaExceeded', QUOTA],
    ['The user quota exceeded', QUOTA],
    ['userRateLimitExceeded', RATE],
    ['HTTP (429) Too Many Requests', RATE],
    ['Invalid Credentials', EXPIRED],
    ['request failed (401)', EXPIRED],
    // No rule: the remainder after the two prefixes is shown as it is.
    ['0123456789abc:   dữ liệu đầu vào KHÔNG hợp lệ:  Tên trống', 'Tên trống'],
    // A prefix shorter than 10 characters is not an item id.
    ['short_id: Lỗi mạng', 'short_id: Lỗi mạng'],
    ['  Mất kết nối  ', 'Mất kết nối'],
    ['cannotDeleteSharedDrive', NO_PERMISSION],
    // Rules are checked in order: the permission rule wins over the not-found one.
    ['(403) and file not found', NO_PERMISSION],
    // A space before the colon is no item id; the invalid-input prefix counts only at the start.
    ['RequestTimeout : hết thời gian', 'RequestTimeout : hết thời gian'],
    ['Không thể xóa 2 mục: Dữ liệu đầu vào không hợp lệ: x', 'Không thể xóa 2 mục: Dữ liệu đầu vào không hợp lệ: x'],
  ])('%j → %j', (input, shown) => {
    expect(friendlyDriveError(input)).toBe(shown);
  });
});

describe('isVanishedFolder', () => {
  it.each([
    ['abc', 'Request failed with status 404', true],
    ['abc', 'Folder Not Found', true],
    // Deliberately loose: an id containing 404 in the text counts too.
    ['abc', 'Lỗi đọc thư mục 1x404yz: quyền bị từ chối', true],
    ['root', 'Request failed with status 404', false],
    ['abc', 'Lỗi mạng', false],
  ])('folder %s, %j → %s', (id, text, expected) => {
    expect(isVanishedFolder(id, text)).toBe(expected);
  });
});

describe('driveKindOf', () => {
  it.each([
    [{ isFolder: true, mimeType: 'video/mp4', name: 'a.mp4' }, 'folder'],
    [{ isFolder: false, mimeType: 'audio/mpeg', name: 'x' }, 'media'],
    [{ isFolder: false, mimeType: 'application/octet-stream', name: 'Phim.MKV' }, 'media'],
    [{ isFolder: false, mimeType: 'image/png', name: 'x' }, 'image'],
    [{ isFolder: false, mimeType: '', name: 'ảnh.HEIC' }, 'image'],
    [{ isFolder: false, mimeType: 'application/x-7z-compressed', name: 'x' }, 'archive'],
    [{ isFolder: false, mimeType: '', name: 'backup.tar.gz' }, 'archive'],
    [{ isFolder: false, mimeType: 'application/vnd.google-apps.spreadsheet', name: 'Bảng' }, 'document'],
    [{ isFolder: false, mimeType: 'application/pdf', name: 'x' }, 'document'],
    [{ isFolder: false, mimeType: '', name: 'notes.md' }, 'document'],
    // The media rule comes before the document rule.
    [{ isFolder: false, mimeType: 'text/plain', name: 'clip.mp4' }, 'media'],
    [{ isFolder: false, mimeType: 'application/octet-stream', name: 'setup.exe' }, 'other'],
  ] as const)('%j → %s', (item, kind) => {
    expect(driveKindOf(item)).toBe(kind);
  });
});

describe('matchesSizeFilter', () => {
  const MB = 1024 * 1024;
  it.each<[number, boolean, SizeFilter, boolean]>([
    [0, true, 'all', true],
    [0, true, 'small', false],
    [MB - 1, false, 'small', true],
    [MB, false, 'small', false],
    [MB, false, 'medium', true],
    [100 * MB - 1, false, 'medium', true],
    [100 * MB, false, 'large', true],
    [1024 * MB - 1, false, 'large', true],
    [1024 * MB, false, 'large', false],
    [1024 * MB, false, 'huge', true],
    [5 * 1024 * MB, true, 'huge', false],
  ])('size %d, folder %s, %s → %s', (size, isFolder, filter, expected) => {
    expect(matchesSizeFilter(size, isFolder, filter)).toBe(expected);
  });
});

describe('visibleItems', () => {
  const items = [
    driveFile({ id: 'f10', name: 'file10.txt', size: 50, modifiedTime: '2024-03-01T00:00:00Z' }),
    folder('dB', 'Bài tập', { modifiedTime: '2024-05-01T00:00:00Z' }),
    driveFile({ id: 'f2', name: 'file2.txt', size: 900, modifiedTime: null }),
    driveFile({ id: 'fa', name: 'Ảnh.PNG', mimeType: 'image/png', size: 900, modifiedTime: '2024-04-01T00:00:00Z' }),
    folder('da', 'an', { modifiedTime: '2024-01-01T00:00:00Z' }),
  ];
  const none: DriveFilters = { text: '', kind: 'all', size: 'all' };
  const ids = (sort: SortState, filters: DriveFilters = none) =>
    visibleItems(items, { ...none, ...filters }, sort).map((item) => item.id);

  it.each<[SortState, string[]]>([
    // Folders first; vi collation ignores accents and case and compares digit runs as numbers.
    [{ key: 'name', direction: 'ascending' }, ['da', 'dB', 'fa', 'f2', 'f10']],
    [{ key: 'name', direction: 'descending' }, ['dB', 'da', 'f10', 'f2', 'fa']],
    // Folders first in both directions; equal sizes keep the listing's order.
    [{ key: 'size', direction: 'ascending' }, ['dB', 'da', 'f10', 'f2', 'fa']],
    [{ key: 'size', direction: 'descending' }, ['dB', 'da', 'f2', 'fa', 'f10']],
    // Dates mix folders and files; a missing time counts as 0.
    [{ key: 'modifiedTime', direction: 'descending' }, ['dB', 'fa', 'f10', 'da', 'f2']],
    [{ key: 'modifiedTime', direction: 'ascending' }, ['f2', 'da', 'f10', 'fa', 'dB']],
  ])('sorted by %j', (sort, expected) => {
    expect(ids(sort)).toEqual(expected);
  });

  it.each([
    [{ text: '  FILE ' }, ['f2', 'f10']],
    [{ text: '.png' }, ['fa']],
    [{ kind: 'folder' as const }, ['da', 'dB']],
    [{ kind: 'image' as const, size: 'small' as const }, ['fa']],
    [{ size: 'small' as const }, ['fa', 'f2', 'f10']],
  ])('filtered by %j', (filters, expected) => {
    expect(ids({ key: 'name', direction: 'ascending' }, { ...none, ...filters })).toEqual(expected);
  });
});

describe('nextSort', () => {
  it.each<[SortState, 'name' | 'size' | 'modifiedTime', SortState]>([
    [{ key: 'name', direction: 'ascending' }, 'name', { key: 'name', direction: 'descending' }],
    [{ key: 'size', direction: 'descending' }, 'size', { key: 'size', direction: 'ascending' }],
    [{ key: 'name', direction: 'descending' }, 'size', { key: 'size', direction: 'descending' }],
    [{ key: 'name', direction: 'ascending' }, 'modifiedTime', { key: 'modifiedTime', direction: 'descending' }],
    [{ key: 'size', direction: 'ascending' }, 'name', { key: 'name', direction: 'ascending' }],
  ])('%j clicked on %s → %j', (current, key, expected) => {
    expect(nextSort(current, key)).toEqual(expected);
  });
});

describe('selection rules', () => {
  const visible = [driveFile({ id: 'a', name: 'a' }), driveFile({ id: 'b', name: 'b' })];
  it.each([
    [['a'], ['a', 'b']],
    [['a', 'b', 'hidden'], ['hidden']],
    [['hidden'], ['a', 'b', 'hidden']],
  ])('select all with %j selected gives %j', (selected, expected) => {
    expect([...toggleSelectAll(new Set(selected), visible)].sort()).toEqual(expected);
  });

  it('pruning keeps the same set when every id is still listed', () => {
    const selected = new Set(['a']);
    expect(pruneSelection(selected, visible)).toBe(selected);
    expect([...pruneSelection(new Set(['a', 'gone']), visible)]).toEqual(['a']);
  });
});

describe('stored trails', () => {
  const sub = { id: 'x1', name: 'Ảnh' };
  it.each([
    ['drive', [{ id: 'root', name: 'My Drive' }, sub], [{ id: 'root', name: 'My Drive' }, sub]],
    ['drive', [{ id: 'trash', name: 'Thùng rác' }], [{ id: 'root', name: 'My Drive' }]],
    ['drive', [{ id: 'root', name: 'My Drive' }, { id: 'x1' }], [{ id: 'root', name: 'My Drive' }]],
    ['drive', [{ id: 'root', name: 'My Drive' }, { id: '', name: 'trống' }], [{ id: 'root', name: 'My Drive' }]],
    ['drive', [], [{ id: 'root', name: 'My Drive' }]],
    ['drive', { id: 'root', name: 'My Drive' }, [{ id: 'root', name: 'My Drive' }]],
    ['drive', null, [{ id: 'root', name: 'My Drive' }]],
    ['shared', [{ id: 'trash', name: 'Thùng rác' }], [{ id: 'trash', name: 'Thùng rác' }]],
    ['shared', [{ id: 'shared-with-me', name: 'Được chia sẻ' }, sub], [{ id: 'shared-with-me', name: 'Được chia sẻ' }, sub]],
    ['shared', [sub], [{ id: 'root', name: 'Drive của tôi' }]],
    ['shared', [{ id: 'root', name: 5 }], [{ id: 'root', name: 'Drive của tôi' }]],
  ] as const)('mode %s, %j → %j', (mode, stored, expected) => {
    expect(parseStoredTrail(stored, mode)).toEqual(expected);
  });

  it.each([
    [['root'], { inTrash: false, inSharedDrivesList: false, inSharedWithMe: false, canWriteHere: true, atSpaceRoot: true }],
    [['root', 'x'], { inTrash: false, inSharedDrivesList: false, inSharedWithMe: false, canWriteHere: true, atSpaceRoot: false }],
    [['trash'], { inTrash: true, inSharedDrivesList: false, inSharedWithMe: false, canWriteHere: false, atSpaceRoot: true }],
    [['shared-drives'], { inTrash: false, inSharedDrivesList: true, inSharedWithMe: false, canWriteHere: false, atSpaceRoot: true }],
    [['shared-drives', 'd1'], { inTrash: false, inSharedDrivesList: false, inSharedWithMe: false, canWriteHere: true, atSpaceRoot: false }],
    [['shared-with-me'], { inTrash: false, inSharedDrivesList: false, inSharedWithMe: true, canWriteHere: false, atSpaceRoot: true }],
    [['shared-with-me', 'y'], { inTrash: false, inSharedDrivesList: false, inSharedWithMe: true, canWriteHere: true, atSpaceRoot: false }],
  ])('flags of %j', (ids, flags) => {
    expect(placeFlags(ids.map((id) => ({ id, name: id })))).toEqual(flags);
  });

  // Every way files reach the open place (upload buttons, sync, drops) asks this one rule.
  const place = (id: string): DriveFolder => ({ id, name: id, pathLabel: `My Drive / ${id}` });
  it.each([
    ['root', true],
    ['1AbC-folder_id', true],
    ['d1', true],
    ['trash', false],
    ['shared-with-me', false],
    ['shared-drives', false],
  ])('%s takes files: %s; a drop lands there from the Drive tab only then, in My Drive from the others', (id, takes) => {
    expect(canTakeFiles(id)).toBe(takes);
    expect(placeFlags([{ id: 'root', name: 'root' }, { id, name: id }]).canWriteHere).toBe(takes);
    const shown = { folder: place(id), session: 's1' };
    const signedIn = { authenticated: true, session: 's1' };
    expect(dropTarget('drive', shown, signedIn)).toEqual(takes ? place(id) : null);
    for (const tab of ['transfers', 'shared', 'settings'] as const) expect(dropTarget(tab, shown, signedIn)).toEqual(MY_DRIVE);
    for (const tab of ['drive', 'transfers', 'shared', 'settings'] as const) {
      // Signed out, a drop only starts the sign-in: the last account's folder is never named.
      expect(dropTarget(tab, shown, { authenticated: false, session: 's2' })).toEqual(MY_DRIVE);
      // A folder of another session may be another account's, named or not yet.
      expect(dropTarget(tab, shown, { authenticated: true, session: 's2' })).toEqual(MY_DRIVE);
    }
  });

  it('names the open folder by its path', () => {
    expect(trailPathLabel([{ id: 'root', name: 'My Drive' }, { id: 'a', name: 'Ảnh 2024' }])).toBe('My Drive / Ảnh 2024');
  });
});

describe('split ratio', () => {
  it.each([
    [null, 50],
    ['80', 50],
    ['27.9', 50],
    ['abc', 50],
    ['', 50],
    ['Infinity', 50],
    ['28', 28],
    ['72', 72],
    ['61.5', 61.5],
  ])('stored %j loads as %d', (stored, ratio) => {
    expect(parseSplitRatio(stored)).toBe(ratio);
  });

  it.each([
    [-40, 28],
    [150, 72],
    [33.333, 33.3],
    [49.96, 50],
  ])('clamp %d → %d', (value, expected) => {
    expect(clampSplitRatio(value)).toBe(expected);
  });

  it.each([
    [656, 100, 1000, 55.6],
    [50, 100, 1000, 28],
    [1100, 100, 1000, 72],
  ])('pointer at %d over a layout at %d, %d wide → %d', (x, left, width, expected) => {
    expect(ratioAtPointer(x, left, width)).toBe(expected);
  });

  it('ignores moves while the layout has no width', () => {
    expect(ratioAtPointer(400, 0, 0)).toBeNull();
  });
});

describe('context menu placement', () => {
  it.each([
    [1200, 780, 1280, 800, { left: 1050, top: 470 }],
    [100, 120, 1280, 800, { left: 100, top: 120 }],
    [2, 3, 1280, 800, { left: 8, top: 8 }],
    // A window smaller than the menu still keeps it on screen at the top left.
    [100, 100, 200, 300, { left: 8, top: 8 }],
  ])('pointer %d,%d in %dx%d → %j', (x, y, w, h, expected) => {
    expect(contextMenuPosition(x, y, w, h)).toEqual(expected);
  });
});
