// Local names that are not UTF-8 reach the page as U+FFFD, so several entries, and a file really
// named so, share one path text. Rows are told apart by their keys, also while a long list's
// window moves, and every operation on a lossy entry is refused with a text instead of acting on
// whatever its path names.
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import type { ReactElement } from 'react';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import type { CompressUploadRequest, LocalEntry, LocalListing } from '../src/lib/types';
import { LocalBrowser } from '../src/views/local/LocalBrowser';
import { LocalCards, LocalTable, type EntryActions } from '../src/views/local/LocalEntries';
import { installDialogPlatform } from './dialogPlatform';
import { installNativeShell, type NativeShell } from './nativeShell';

const FOLDER = '/home/an/lạ';
const SHARED = `${FOLDER}/\uFFFD.txt`;

/** An entry as the back end lists it; a lossy one's key is its path, a NUL and its bytes in hex. */
function entry(name: string, size: number, fields: Partial<LocalEntry> = {}): LocalEntry {
  const path = `${FOLDER}/${name}`;
  return { name, path, size, modifiedMs: null, isDir: false, key: path, lossy: false, ...fields };
}

function lossy(name: string, bytesHex: string, size: number, isDir = false): LocalEntry {
  const path = `${FOLDER}/${name}`;
  return entry(name, size, { isDir, key: `${path}\u0000${bytesHex}`, lossy: true });
}

const REFUSAL_ONE =
  'Không thể thao tác với "\uFFFD.txt": tên hoặc đường dẫn có ký tự không phải UTF-8 nên ứng dụng ' +
  'không xác định được đúng tệp. Hãy đổi tên rồi thử lại.';

describe('a long list whose entries share one path text', () => {
  const COUNT = 300;
  // Every name is one byte that is not UTF-8 followed by ".txt": one path text, sizes 0 to 299.
  const entries = Array.from({ length: COUNT }, (_, n) => lossy('\uFFFD.txt', `${n.toString(16)}2e747874`, n));
  const noop = () => undefined;
  const actions: EntryActions = { onToggle: noop, onOpenFolder: noop, onPreview: noop, onUpload: noop };
  const list = { visible: entries, selection: new Set<string>(), loading: false, filterText: '', busy: false, targetName: 'My Drive', actions };

  // jsdom does no layout: the scroll containers get a 600 px viewport.
  const saved = Object.getOwnPropertyDescriptor(Element.prototype, 'clientHeight')!;
  beforeAll(() => {
    Object.defineProperty(Element.prototype, 'clientHeight', {
      configurable: true,
      get(this: Element) {
        return ['pane-table-wrap', 'drive-grid-wrap'].some((name) => this.classList.contains(name)) ? 600 : 0;
      },
    });
  });
  afterAll(() => Object.defineProperty(Element.prototype, 'clientHeight', saved));
  afterEach(() => {
    cleanup();
    vi.restoreAllMocks();
  });

  const frame = () => act(() => new Promise<void>((resolve) => requestAnimationFrame(() => resolve())));

  it.each<[string, ReactElement, number, string]>([
    [
      'the table',
      <LocalTable {...list} sort={{ key: 'name', direction: 'ascending' }} onSortHeader={noop} onSelectAll={noop} />,
      39,
      'tbody .local-col-size',
    ],
    ['the cards', <LocalCards {...list} />, 230, '.local-card-meta'],
  ])('in %s shows each entry once, in order, as the window moves', async (_list, listing, pitch, sizeCell) => {
    const warnings = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const { container } = render(listing);
    const wrap = container.firstElementChild as HTMLElement;
    for (const row of [100, 40, 250, 0]) {
      wrap.scrollTop = row * pitch;
      fireEvent.scroll(wrap);
      await frame();
      await frame();
      const sizes = [...wrap.querySelectorAll(sizeCell)].map((cell) => parseInt(cell.textContent ?? '', 10));
      expect(sizes.length).toBeGreaterThan(0);
      // Consecutive sizes: no row doubled, none dropped.
      expect(sizes).toEqual(sizes.map((_, i) => sizes[0] + i));
      expect(sizes[0]).toBeLessThanOrEqual(row);
      expect(sizes.at(-1)).toBeGreaterThanOrEqual(Math.min(COUNT - 1, row + 1));
    }
    expect(warnings.mock.calls.filter((call) => String(call[0]).includes('same key'))).toEqual([]);
  });
});

describe('operations on a lossy entry', () => {
  beforeAll(installDialogPlatform);

  // Two names that are not UTF-8 (bytes e0 and e1), a file really named "\uFFFD.txt", a folder
  // and an image whose names are not UTF-8, and a starting point whose path is not.
  const listing: LocalListing = {
    currentPath: FOLDER,
    parentPath: '/home/an',
    homePath: '/home/an',
    roots: [
      { name: 'Home', path: '/home/an', size: 0, modifiedMs: null, isDir: true, key: '/home/an', lossy: false },
      {
        name: 'USB\uFFFD',
        path: '/Volumes/USB\uFFFD',
        size: 0,
        modifiedMs: null,
        isDir: true,
        key: '/Volumes/USB\uFFFD\u00002f566f6c756d65732f555342ff',
        lossy: true,
      },
    ],
    entries: [
      lossy('\uFFFD', 'e9', 0, true),
      lossy('\uFFFD.txt', 'e02e747874', 1),
      lossy('\uFFFD.txt', 'e12e747874', 2),
      entry('\uFFFD.txt', 3),
      lossy('\uFFFD.png', 'e22e706e67', 4),
    ],
  };

  let shell: NativeShell;
  let uploads: string[][];
  let zips: CompressUploadRequest[];

  beforeEach(() => {
    vi.useFakeTimers();
    window.localStorage.clear();
    window.localStorage.setItem('zephlane-local-path', FOLDER);
    uploads = [];
    zips = [];
    shell = installNativeShell((command) => (command.cmd === 'list_local_files' ? { ok: listing } : { ok: null }));
  });
  afterEach(() => {
    cleanup();
    shell.uninstall();
    vi.useRealTimers();
  });

  async function mount(): Promise<void> {
    render(
      <LocalBrowser
        targetDriveFolderName="Dự án"
        busy={false}
        onCurrentPathChange={() => undefined}
        onUploadPaths={async (paths) => void uploads.push(paths)}
        onCompressAndUpload={async (request) => void zips.push(request)}
      />,
    );
    await act(() => vi.advanceTimersByTimeAsync(0));
  }

  /** The table row of the entry of this size ("1 B", "—" for the folder). */
  const row = (size: string) =>
    [...document.querySelectorAll<HTMLElement>('.local-table tbody tr')].find(
      (tr) => tr.querySelector('.local-col-size')?.textContent === size,
    )!;
  const check = (size: string) => fireEvent.click(within(row(size)).getByRole('checkbox'));
  const checked = () =>
    [...document.querySelectorAll<HTMLElement>('.local-table tbody tr')]
      .filter((tr) => within(tr).getByRole<HTMLInputElement>('checkbox').checked)
      .map((tr) => tr.querySelector('.local-col-size')?.textContent);
  const banner = () => document.querySelector('.error-banner')?.textContent ?? null;
  const REFUSAL_FOLDER = REFUSAL_ONE.replace('"\uFFFD.txt"', '"\uFFFD"');
  const REFUSAL_IMAGE = REFUSAL_ONE.replace('"\uFFFD.txt"', '"\uFFFD.png"');
  const REFUSAL_ROOT = REFUSAL_ONE.replace('"\uFFFD.txt"', '"USB\uFFFD"');
  const REFUSAL_TWO = REFUSAL_ONE.replace('"\uFFFD.txt"', '2 mục');

  it.each<[string, () => void, string]>([
    ['its row upload button', () => fireEvent.click(within(row('1 B')).getByRole('button', { name: 'Upload \uFFFD.txt lên Drive' })), REFUSAL_ONE],
    [
      'the header upload of its checked row',
      () => {
        check('2 B');
        fireEvent.click(screen.getByRole('button', { name: 'Upload → Drive (1)' }));
      },
      REFUSAL_ONE,
    ],
    [
      'the zip of two checked rows, one real',
      () => {
        check('3 B');
        check('1 B');
        fireEvent.click(screen.getByRole('button', { name: 'Nén & Up (2)' }));
      },
      REFUSAL_ONE,
    ],
    [
      'the header upload of two lossy rows',
      () => {
        check('1 B');
        check('2 B');
        fireEvent.click(screen.getByRole('button', { name: 'Upload → Drive (2)' }));
      },
      REFUSAL_TWO,
    ],
    ['opening its folder', () => fireEvent.click(within(row('—')).getByRole('button', { name: '\uFFFD' })), REFUSAL_FOLDER],
    [
      'its preview from the cards',
      () => {
        fireEvent.click(screen.getByRole('button', { name: 'Dạng thẻ' }));
        fireEvent.click(screen.getByRole('button', { name: 'Xem trước ảnh \uFFFD.png' }));
      },
      REFUSAL_IMAGE,
    ],
    ['its starting point', () => fireEvent.click(screen.getByRole('button', { name: 'USB\uFFFD' })), REFUSAL_ROOT],
  ])('%s is refused with a text, and nothing is asked of the back end', async (_what, operate, text) => {
    await mount();
    const before = shell.commands.length;
    operate();
    await settleAll();
    expect(banner()).toBe(text);
    expect(uploads).toEqual([]);
    expect(zips).toEqual([]);
    expect(document.querySelector('dialog[open]')).toBeNull();
    expect(shell.commands.slice(before)).toEqual([]);
  });

  async function settleAll(): Promise<void> {
    await act(() => vi.advanceTimersByTimeAsync(0));
  }

  it('checks each row alone; the real file is uploaded by its own path', async () => {
    await mount();
    check('1 B');
    expect(checked()).toEqual(['1 B']);
    check('3 B');
    expect(checked()).toEqual(['1 B', '3 B']);
    check('1 B');
    expect(checked()).toEqual(['3 B']);
    fireEvent.click(screen.getByRole('button', { name: 'Upload → Drive (1)' }));
    await settleAll();
    expect(banner()).toBeNull();
    expect(uploads).toEqual([[SHARED]]);
  });
});
