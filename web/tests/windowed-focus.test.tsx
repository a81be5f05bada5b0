// Long listings drawn a window at a time, as the Drive browser and the local pane render them: a
// control that has the keyboard focus keeps it while the window steps up under it (rows come in at
// the top and leave at the bottom), its row staying in the page all along, and tables tell their
// whole length and each row's place. A row taken out and put back loses the focus in engines that
// unfocus a removed element at once; jsdom and WebKit give it back, so the test watches the row.
import { act, cleanup, fireEvent, render } from '@testing-library/react';
import type { ReactElement } from 'react';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import type { DriveFile, LocalEntry } from '../src/lib/types';
import type { DriveItemActions } from '../src/views/drive/DriveItems';
import { DriveCardGrid, DriveTable } from '../src/views/drive/DriveListing';
import { LocalCards, LocalTable, type EntryActions } from '../src/views/local/LocalEntries';
import { driveFile } from './driveFile';

const COUNT = 300;
const number = (n: number) => String(n).padStart(3, '0');

const driveItems: DriveFile[] = Array.from({ length: COUNT }, (_, n) =>
  driveFile({ id: `f${number(n)}`, name: `tệp-${number(n)}.bin`, size: 10 }),
);
const localEntries: LocalEntry[] = Array.from({ length: COUNT }, (_, n) => ({
  name: `tệp-${number(n)}.txt`,
  path: `/home/an/dài/tệp-${number(n)}.txt`,
  size: 10,
  modifiedMs: null,
  isDir: false,
  key: `/home/an/dài/tệp-${number(n)}.txt`,
  lossy: false,
}));

const noop = () => undefined;
const driveActions: DriveItemActions = {
  open: noop,
  preview: noop,
  toggle: noop,
  contextMenu: noop,
  share: noop,
  download: noop,
  remove: noop,
};
const localActions: EntryActions = { onToggle: noop, onOpenFolder: noop, onPreview: noop, onUpload: noop };
const driveList = { loading: false, emptyText: '', selection: new Set<string>(), busy: false, sharing: false, actions: driveActions };
const localList = { selection: new Set<string>(), loading: false, filterText: '', busy: false, targetName: 'My Drive', actions: localActions };

// jsdom does no layout: each list's scroll container gets a 600 px viewport; rows keep the heights
// the listings assume until they measure one (39 px a table row, 230 px a card row, one card a row).
const VIEWPORT = 600;
const WRAPS = ['drive-table-wrap', 'drive-grid-wrap', 'pane-table-wrap'];
const saved = Object.getOwnPropertyDescriptor(Element.prototype, 'clientHeight')!;
beforeAll(() => {
  Object.defineProperty(Element.prototype, 'clientHeight', {
    configurable: true,
    get(this: Element) {
      return WRAPS.some((name) => this.classList.contains(name)) ? VIEWPORT : 0;
    },
  });
});
afterAll(() => Object.defineProperty(Element.prototype, 'clientHeight', saved));
afterEach(cleanup);

const frame = () => act(() => new Promise<void>((resolve) => requestAnimationFrame(() => resolve())));

async function scrollTo(wrap: HTMLElement, top: number): Promise<void> {
  wrap.scrollTop = top;
  fireEvent.scroll(wrap);
  await frame();
  await frame();
}

const spacers = (wrap: HTMLElement) =>
  [...wrap.querySelectorAll<HTMLElement>('.window-spacer')].map((spacer) =>
    parseFloat((spacer.querySelector('td') ?? spacer).style.height),
  );

describe('a focused control in a long list', () => {
  it.each<[string, ReactElement, number, number, (n: number) => string]>([
    [
      'the Drive table',
      <DriveTable {...driveList} visible={driveItems} place="normal" trashRowActions={noop} sort={{ key: 'name', direction: 'ascending' }} onSort={noop} onSelectAll={noop} />,
      39,
      12,
      (n) => `button[aria-label="Xóa tệp-${number(n)}.bin"]`,
    ],
    [
      'the Drive cards',
      <DriveCardGrid {...driveList} visible={driveItems} />,
      230,
      5,
      (n) => `button[aria-label="Xóa tệp-${number(n)}.bin"]`,
    ],
    [
      'the local table',
      <LocalTable {...localList} visible={localEntries} sort={{ key: 'name', direction: 'ascending' }} onSortHeader={noop} onSelectAll={noop} />,
      39,
      12,
      (n) => `button[aria-label="Upload tệp-${number(n)}.txt lên Drive"]`,
    ],
    [
      'the local cards',
      <LocalCards {...localList} visible={localEntries} />,
      230,
      5,
      (n) => `button[aria-label="Upload tệp-${number(n)}.txt lên Drive"]`,
    ],
  ])('in %s keeps the focus while the window steps up under it', async (_list, listing, pitch, rowsUp, control) => {
    const { container } = render(listing);
    const wrap = container.firstElementChild as HTMLElement;
    await scrollTo(wrap, 240 * pitch);
    const focused = wrap.querySelector<HTMLElement>(control(240))!;
    const row = focused.closest('[data-window-row]');
    focused.focus();
    const [top, bottom] = spacers(wrap);
    const takenOut: Node[] = [];
    const watch = new MutationObserver((changes) => changes.forEach((change) => takenOut.push(...change.removedNodes)));
    watch.observe(wrap, { childList: true, subtree: true });

    // Up past a step or more: rows come in at the top and leave at the bottom, the focused one stays.
    await scrollTo(wrap, (240 - rowsUp) * pitch);
    const [nowTop, nowBottom] = spacers(wrap);
    expect(nowTop).toBeLessThan(top);
    expect(nowBottom).toBeGreaterThan(bottom);
    await act(() => Promise.resolve());
    watch.disconnect();
    expect(document.activeElement).toBe(focused);
    expect(focused.closest('[data-window-row]')).toBe(row);
    expect(takenOut.some((node) => node.contains(focused))).toBe(false);

    const table = wrap.querySelector('table');
    if (table) {
      expect(table.getAttribute('aria-rowcount')).toBe(String(COUNT + 1));
      expect(row!.getAttribute('aria-rowindex')).toBe(String(240 + 2));
      expect(table.querySelector('thead tr')!.getAttribute('aria-rowindex')).toBe('1');
    }
  });
});
