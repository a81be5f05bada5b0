import { describe, expect, it } from 'vitest';
import type { LocalEntry } from '../src/lib/types';
import {
  filterLocalEntries,
  localCrumbs,
  localMetaLine,
  parseLocalViewMode,
  parseSortValue,
  proposedZipName,
  pruneSelection,
  sameLocalListing,
  selectAllVisible,
  sortAfterHeaderClick,
  sortLocalEntries,
  visibleLocalEntries,
  type LocalSort,
} from '../src/views/local/localModel';

function file(name: string, size = 0, modifiedMs: number | null = null): LocalEntry {
  return { name, path: `/home/lan/${name}`, size, modifiedMs, isDir: false, key: `/home/lan/${name}`, lossy: false };
}

function folder(name: string, modifiedMs: number | null = null): LocalEntry {
  return { name, path: `/home/lan/${name}`, size: 0, modifiedMs, isDir: true, key: `/home/lan/${name}`, lossy: false };
}

const names = (entries: readonly LocalEntry[]) => entries.map((entry) => entry.name);

describe('localCrumbs', () => {
  it.each<[string, Array<[string, string]>]>([
    ['', []],
    ['   ', []],
    ['/', [['/', '/']]],
    ['/Users/a', [['/', '/'], ['Users', '/Users'], ['a', '/Users/a']]],
    ['  /home//lan/Ảnh chuyến đi/ ', [['/', '/'], ['home', '/home'], ['lan', '/home/lan'], ['Ảnh chuyến đi', '/home/lan/Ảnh chuyến đi']]],
    ['C:\\Tài liệu', [['C:\\Tài liệu', 'C:\\Tài liệu']]],
    ['relative/dir', [['relative/dir', 'relative/dir']]],
  ])('%j', (path, expected) => {
    expect(localCrumbs(path).map((crumb) => [crumb.label, crumb.path])).toEqual(expected);
  });
});

describe('filter', () => {
  const entries = [file('Báo cáo Quý 1.pdf'), folder('ẢNH'), file('ảnh bìa.png'), file('notes.txt')];

  it.each<[string, string[]]>([
    ['', ['Báo cáo Quý 1.pdf', 'ẢNH', 'ảnh bìa.png', 'notes.txt']],
    [' ', ['Báo cáo Quý 1.pdf', 'ẢNH', 'ảnh bìa.png', 'notes.txt']],
    ['  ảnh ', ['ẢNH', 'ảnh bìa.png']],
    ['QUÝ', ['Báo cáo Quý 1.pdf']],
    // No accent folding: "anh" does not match "ảnh".
    ['anh', []],
    ['.TXT', ['notes.txt']],
  ])('%j keeps %j in their order', (text, expected) => {
    expect(names(filterLocalEntries(entries, text))).toEqual(expected);
  });
});

describe('sort', () => {
  const entries = [
    file('b10.txt', 300, 5_000),
    folder('Zeta', 9_000),
    file('b2.txt', 300, 1_000),
    file('Ạ.txt', 50, null),
    folder('alpha', 1_000),
    file('a.txt', 900, 5_000),
  ];

  it.each<[LocalSort, string[]]>([
    // "a.txt" and "Ạ.txt" are equal at base sensitivity, so they keep the listing's order.
    [{ key: 'name', direction: 'ascending' }, ['alpha', 'Zeta', 'Ạ.txt', 'a.txt', 'b2.txt', 'b10.txt']],
    [{ key: 'name', direction: 'descending' }, ['Zeta', 'alpha', 'b10.txt', 'b2.txt', 'Ạ.txt', 'a.txt']],
    // Equal sizes by name ascending, whatever the direction; folders first either way.
    [{ key: 'size', direction: 'ascending' }, ['alpha', 'Zeta', 'Ạ.txt', 'b2.txt', 'b10.txt', 'a.txt']],
    [{ key: 'size', direction: 'descending' }, ['alpha', 'Zeta', 'a.txt', 'b2.txt', 'b10.txt', 'Ạ.txt']],
    // No folder grouping; a missing time counts as 0; ties by name ascending.
    [{ key: 'modifiedMs', direction: 'descending' }, ['Zeta', 'a.txt', 'b10.txt', 'alpha', 'b2.txt', 'Ạ.txt']],
    [{ key: 'modifiedMs', direction: 'ascending' }, ['Ạ.txt', 'alpha', 'b2.txt', 'a.txt', 'b10.txt', 'Zeta']],
  ])('%j', (sort, expected) => {
    expect(names(sortLocalEntries(entries, sort))).toEqual(expected);
    expect(names(entries)[0]).toBe('b10.txt');
  });

  it('keeps equal names in listing order (stable)', () => {
    const twins = [{ ...file('x.txt'), path: '/one/x.txt' }, { ...file('X.TXT'), path: '/two/X.TXT' }];
    expect(sortLocalEntries(twins, { key: 'name', direction: 'descending' }).map((e) => e.path)).toEqual([
      '/one/x.txt',
      '/two/X.TXT',
    ]);
  });

  it('filters after sorting', () => {
    expect(names(visibleLocalEntries(entries, 'b', { key: 'name', direction: 'descending' }))).toEqual([
      'b10.txt',
      'b2.txt',
    ]);
  });

  it.each<[LocalSort, 'name' | 'size' | 'modifiedMs', LocalSort]>([
    [{ key: 'name', direction: 'ascending' }, 'name', { key: 'name', direction: 'descending' }],
    [{ key: 'size', direction: 'descending' }, 'size', { key: 'size', direction: 'ascending' }],
    [{ key: 'name', direction: 'descending' }, 'size', { key: 'size', direction: 'descending' }],
    [{ key: 'size', direction: 'ascending' }, 'name', { key: 'name', direction: 'ascending' }],
    [{ key: 'name', direction: 'ascending' }, 'modifiedMs', { key: 'modifiedMs', direction: 'descending' }],
  ])('header click from %j on %s gives %j', (current, key, expected) => {
    expect(sortAfterHeaderClick(current, key)).toEqual(expected);
  });

  it.each<[string, LocalSort]>([
    ['size:descending', { key: 'size', direction: 'descending' }],
    ['modifiedMs:ascending', { key: 'modifiedMs', direction: 'ascending' }],
    ['colour:ascending', { key: 'name', direction: 'ascending' }],
  ])('select value %s', (value, expected) => {
    expect(parseSortValue(value)).toEqual(expected);
  });
});

describe('zip names', () => {
  const three = [file('a.jpg'), file('b.jpg'), folder('c')];

  it.each<[string, LocalEntry[], string, string]>([
    ['three entries in Photos', three, '/Users/lan/Photos', 'Photos_3_muc.zip'],
    ['a trailing slash', three.slice(0, 2), '/Users/lan/Photos/', 'Photos_2_muc.zip'],
    ['a backslash path', three.slice(0, 2), 'D:\\Ảnh\\Đà Lạt', 'Đà Lạt_2_muc.zip'],
    ['no current path', three, '', 'Archive_3_muc.zip'],
    ['the root folder', three, '/', 'Archive_3_muc.zip'],
    ['one file with dots', [file('report.final.pdf')], '/x', 'report.final.zip'],
    ['one folder', [folder('Docs')], '/x', 'Docs.zip'],
    ['one folder with a dot', [folder('v1.2')], '/x', 'v1.2.zip'],
    ['a dot file', [file('.bashrc')], '/x', '.bashrc.zip'],
    ['no extension', [file('Makefile')], '/x', 'Makefile.zip'],
  ])('%s', (_case, entries, currentPath, expected) => {
    expect(proposedZipName(entries, currentPath)).toBe(expected);
  });
});

describe('selection and listings', () => {
  const a = file('a.txt');
  const b = file('b.txt');
  const c = file('c.txt');

  it.each<[string[], string[], string[]]>([
    // Visible a, b: not all selected, so both are added; the hidden c stays.
    [['c'], ['a', 'b'], ['a', 'b', 'c']],
    [['a', 'b', 'c'], ['a', 'b'], ['c']],
    [['a'], [], ['a']],
  ])('select all from %j over visible %j', (selected, visibleNames, expected) => {
    const byName = { a, b, c } as Record<string, LocalEntry>;
    const selection = new Set(selected.map((name) => byName[name].path));
    const visible = visibleNames.map((name) => byName[name]);
    const after = selectAllVisible(visible, selection);
    expect([...after].sort()).toEqual(expected.map((name) => byName[name].path).sort());
  });

  it('pruning keeps the same set when every path is still listed', () => {
    const selection = new Set([a.path, b.path]);
    expect(pruneSelection(selection, [a, b, c])).toBe(selection);
    expect([...pruneSelection(selection, [b, c])]).toEqual([b.path]);
  });

  it.each<[string, LocalEntry[], boolean]>([
    ['identical', [a, b], true],
    ['another order', [b, a], false],
    ['a changed size', [a, { ...b, size: 1 }], false],
    ['a changed time', [a, { ...b, modifiedMs: 1 }], false],
    ['became a folder', [a, { ...b, isDir: true }], false],
    ['one more', [a, b, c], false],
  ])('sameLocalListing: %s', (_case, other, expected) => {
    expect(sameLocalListing([a, b], other)).toBe(expected);
  });

  it.each<[string | null, string]>([
    ['grid', 'grid'],
    ['list', 'list'],
    ['Grid', 'list'],
    [null, 'list'],
  ])('view mode stored as %j is %s', (stored, expected) => {
    expect(parseLocalViewMode(stored)).toBe(expected);
  });

  it.each<[LocalEntry, string]>([
    [folder('Docs', 1_700_000_000_000), 'Thư mục • D'],
    [file('x', 2048, 0), '2.0 KB'],
    [file('x', 2048, null), '2.0 KB'],
    [file('x', 2048, 1), '2.0 KB • D'],
  ])('meta line of %j', (entry, expected) => {
    expect(localMetaLine(entry, '2.0 KB', () => 'D')).toBe(expected);
  });
});
