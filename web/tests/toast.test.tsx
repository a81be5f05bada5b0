import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Toaster } from '../src/components/Toaster';
import { toast, TOAST_LIFETIME_MS, type Toast } from '../src/lib/toast';

function currentToasts(): readonly Toast[] {
  let list: readonly Toast[] = [];
  toast.subscribe((toasts) => (list = toasts))();
  return list;
}

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  cleanup();
  for (const item of currentToasts()) toast.dismiss(item.id);
  vi.useRealTimers();
});

describe('toast store', () => {
  it('keeps the four newest; the pushed-out toast leaves with its timer', () => {
    const published: string[][] = [];
    const unsubscribe = toast.subscribe((list) => published.push(list.map((t) => t.message)));
    for (const n of [1, 2, 3, 4, 5]) toast.info(`tin ${n}`);

    expect(currentToasts().map((t) => t.message)).toEqual(['tin 2', 'tin 3', 'tin 4', 'tin 5']);
    // One removal timer per visible toast: the first one's was cancelled.
    expect(vi.getTimerCount()).toBe(4);
    expect(published[0]).toEqual([]);
    expect(published).toHaveLength(6);

    vi.advanceTimersByTime(TOAST_LIFETIME_MS - 1);
    expect(currentToasts()).toHaveLength(4);
    vi.advanceTimersByTime(1);
    expect(currentToasts()).toEqual([]);
    expect(published).toHaveLength(10);
    unsubscribe();
  });

  it('builds ids from the time and five random base-36 characters', () => {
    vi.setSystemTime(new Date('2025-01-01T00:00:00Z'));
    toast.success('a');
    toast.success('b');
    const [first, second] = currentToasts();
    const prefix = Date.now().toString(36);
    expect(first.id).toMatch(new RegExp(`^${prefix}-[0-9a-z]{5}$`));
    expect(first.id).not.toBe(second.id);
  });

  it('dismissal cancels the timer and publishes only when something was removed', () => {
    toast.error('lỗi');
    const [only] = currentToasts();
    let calls = 0;
    const unsubscribe = toast.subscribe(() => calls++);
    toast.dismiss(only.id);
    toast.dismiss(only.id);
    toast.dismiss('không-có');
    expect(calls).toBe(2);
    expect(vi.getTimerCount()).toBe(0);
    unsubscribe();
    toast.info('sau');
    expect(calls).toBe(2);
  });
});

describe('Toaster', () => {
  it('renders nothing without toasts', () => {
    const { container } = render(<Toaster />);
    expect(container.innerHTML).toBe('');
  });

  it('shows each toast with its kind, icon and a close button that dismisses it', () => {
    render(<Toaster />);
    act(() => {
      toast.success('Đã tải lên 3 tệp');
      toast.error('Không thể xóa');
      toast.info('Đang đồng bộ');
    });

    const viewport = screen.getByRole('status');
    expect(viewport.className).toBe('toast-viewport');
    expect(viewport.getAttribute('aria-live')).toBe('polite');
    const items = viewport.querySelectorAll('.toast-item');
    expect([...items].map((el) => el.className)).toEqual([
      'toast-item is-success',
      'toast-item is-error',
      'toast-item is-info',
    ]);
    expect([...items].map((el) => el.querySelector('.toast-message')?.textContent)).toEqual([
      'Đã tải lên 3 tệp',
      'Không thể xóa',
      'Đang đồng bộ',
    ]);
    const icons = [...items].map((el) => el.querySelector('svg.toast-icon')!);
    expect(icons.map((icon) => icon.getAttribute('width'))).toEqual(['15', '15', '15']);
    expect(icons.every((icon) => icon.getAttribute('aria-hidden') === 'true')).toBe(true);
    // Three distinct drawings: check, exclamation and information signs.
    expect(new Set(icons.map((icon) => icon.innerHTML)).size).toBe(3);

    const closeButtons = screen.getAllByRole('button', { name: 'Đóng thông báo' });
    expect(closeButtons).toHaveLength(3);
    expect(closeButtons[0].querySelector('svg')?.getAttribute('width')).toBe('13');
    fireEvent.click(closeButtons[1]);
    expect(screen.queryByText('Không thể xóa')).toBeNull();
    expect(screen.getAllByRole('button', { name: 'Đóng thông báo' })).toHaveLength(2);

    act(() => {
      vi.advanceTimersByTime(TOAST_LIFETIME_MS);
    });
    expect(screen.queryByRole('status')).toBeNull();
  });
});
