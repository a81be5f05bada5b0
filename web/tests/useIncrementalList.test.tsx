import { act, cleanup, fireEvent, render } from '@testing-library/react';
import { useRef } from 'react';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { useIncrementalList } from '../src/lib/useIncrementalList';

// jsdom does no layout: give list containers (marked data-row-height) a fixed viewport and a
// content height of one row per rendered child, with a scroll position the test can set.
const VIEWPORT = 400;
const saved = {
  scrollHeight: Object.getOwnPropertyDescriptor(Element.prototype, 'scrollHeight'),
  clientHeight: Object.getOwnPropertyDescriptor(Element.prototype, 'clientHeight'),
};

beforeAll(() => {
  Object.defineProperty(Element.prototype, 'scrollHeight', {
    configurable: true,
    get(this: HTMLElement) {
      return Number(this.dataset?.rowHeight ?? 0) * this.children.length;
    },
  });
  Object.defineProperty(Element.prototype, 'clientHeight', {
    configurable: true,
    get(this: HTMLElement) {
      return this.dataset?.rowHeight ? VIEWPORT : 0;
    },
  });
});

afterAll(() => {
  Object.defineProperty(Element.prototype, 'scrollHeight', saved.scrollHeight!);
  Object.defineProperty(Element.prototype, 'clientHeight', saved.clientHeight!);
});

afterEach(cleanup);

let lastWindow: ReturnType<typeof useIncrementalList> | null = null;

function List({ count, rowHeight, enabled }: { count: number; rowHeight: number; enabled?: boolean }) {
  const ref = useRef<HTMLDivElement>(null);
  const view = useIncrementalList({ containerRef: ref, itemCount: count, enabled });
  lastWindow = view;
  const end = view.isVirtualized ? view.endIndex : count;
  const rows = [];
  for (let i = view.isVirtualized ? view.startIndex : 0; i < end; i++) rows.push(<div key={i}>{i}</div>);
  return (
    <div ref={ref} data-testid="list" data-row-height={rowHeight}>
      {rows}
    </div>
  );
}

function scrollTo(list: HTMLElement, top: number) {
  list.scrollTop = top;
  fireEvent.scroll(list);
}

describe('useIncrementalList', () => {
  it('renders 150 of 151 items until the user scrolls within 600 px of the end', () => {
    const { getByTestId } = render(<List count={151} rowHeight={20} />);
    const list = getByTestId('list');
    expect(list.children).toHaveLength(150);
    expect(lastWindow).toEqual({ startIndex: 0, endIndex: 150, topPadding: 0, bottomPadding: 0, isVirtualized: true });

    // 150 rows × 20 px = 3000 px; the end is near once scrollTop + 400 >= 2400.
    act(() => scrollTo(list, 1999));
    expect(list.children).toHaveLength(150);
    act(() => scrollTo(list, 2000));
    expect(list.children).toHaveLength(151);
    expect(lastWindow?.isVirtualized).toBe(false);
  });

  it.each([
    ['150 items', 150, true],
    ['151 items when disabled', 151, false],
    ['no items', 0, true],
  ])('renders everything for %s', (_name, count, enabled) => {
    const { getByTestId } = render(<List count={count} rowHeight={20} enabled={enabled} />);
    expect(getByTestId('list').children).toHaveLength(count);
    expect(lastWindow).toEqual({ startIndex: 0, endIndex: count, topPadding: 0, bottomPadding: 0, isVirtualized: false });
  });

  it('keeps growing while the rendered rows do not fill the container', () => {
    const { getByTestId } = render(<List count={1000} rowHeight={1} />);
    expect(getByTestId('list').children).toHaveLength(1000);
  });

  it('grows by 150 per near-end scroll and keeps the grown count within the new length', () => {
    const { getByTestId, rerender } = render(<List count={1000} rowHeight={20} />);
    const list = getByTestId('list');
    act(() => scrollTo(list, 3000));
    expect(list.children).toHaveLength(300);

    rerender(<List count={200} rowHeight={20} />);
    expect(list.children).toHaveLength(200);
    list.scrollTop = 0;
    rerender(<List count={1000} rowHeight={20} />);
    expect(list.children).toHaveLength(200);

    rerender(<List count={100} rowHeight={20} />);
    rerender(<List count={1000} rowHeight={20} />);
    expect(list.children).toHaveLength(150);
  });
});
