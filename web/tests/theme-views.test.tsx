// The theme's React side: useTheme against real local storage, the document and the fake shell;
// the colour picker driven through its controls; the title bar's palette popover on a live theme.
import { act, cleanup, fireEvent, render, renderHook, screen, waitFor, within } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { STORAGE_KEYS } from '../src/lib/storage';
import { ColorPicker } from '../src/theme/ColorPicker';
import { PalettePicker } from '../src/theme/PalettePicker';
import { useTheme } from '../src/theme/useTheme';
import { installNativeShell, type NativeShell } from './nativeShell';

const root = document.documentElement;

/** The desktop's colour preference as the web view reports it, switchable during a test. */
function fakeDarkQuery(dark: boolean) {
  const listeners = new Set<() => void>();
  const query = {
    matches: dark,
    media: '(prefers-color-scheme: dark)',
    addEventListener: (_type: string, listener: () => void) => listeners.add(listener),
    removeEventListener: (_type: string, listener: () => void) => listeners.delete(listener),
  };
  window.matchMedia = ((media: string) => {
    expect(media).toBe('(prefers-color-scheme: dark)');
    return query;
  }) as unknown as typeof window.matchMedia;
  return {
    set(next: boolean) {
      query.matches = next;
      act(() => listeners.forEach((listener) => listener()));
    },
  };
}

const store = (entries: Record<string, string>) => {
  for (const [key, value] of Object.entries(entries)) window.localStorage.setItem(key, value);
};
const meta = () => document.head.querySelector('meta[name="color-scheme"]')?.getAttribute('content');
const windowThemes = (shell: NativeShell) =>
  shell.commands.filter((command) => command.cmd === 'shell:set_theme').map((command) => command.args.theme);

let shell: NativeShell;

beforeEach(() => {
  document.head.innerHTML = '<meta name="color-scheme" content="light dark">';
  shell = installNativeShell();
});

afterEach(() => {
  cleanup();
  shell.uninstall();
  window.localStorage.clear();
  root.removeAttribute('style');
  root.removeAttribute('data-palette');
  delete (window as { matchMedia?: unknown }).matchMedia;
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('useTheme', () => {
  it('starts from storage, writes the page and the window frame, and keeps each choice for the next start', async () => {
    fakeDarkQuery(false);
    // The shell refusing to theme its frame changes nothing on the page.
    shell.uninstall();
    shell = installNativeShell((command) => (command.cmd === 'shell:set_theme' ? { error: 'không hỗ trợ' } : { ok: null }));
    store({
      'color-scheme': 'dark',
      'zephlane-surface-palette': 'custom',
      'zephlane-custom-bg': '#141417',
      'zephlane-accent-preset': 'amber',
    });

    const first = renderHook(() => useTheme());
    expect(first.result.current).toMatchObject({
      preference: 'dark',
      systemTheme: 'light',
      resolved: 'dark',
      palette: 'custom',
      customBg: '#141417',
      accentPreset: 'amber',
      customAccent: '#0369a1',
    });
    expect(meta()).toBe('dark');
    expect(root.dataset.palette).toBe('custom');
    expect(root.style.getPropertyValue('--bg-canvas')).toBe('#141417');
    expect(root.style.getPropertyValue('--text-primary')).toBe('#ffffff');
    expect(root.style.getPropertyValue('--accent')).toBe('#d97706');
    await waitFor(() => expect(windowThemes(shell)).toEqual(['dark']));

    act(() => {
      first.result.current.setPalette('ocean');
      first.result.current.setCustomAccent('#FBBF24');
      first.result.current.setPreference('system');
    });
    expect(root.dataset.palette).toBe('ocean');
    expect(root.style.getPropertyValue('--bg-canvas')).toBe('');
    expect(root.style.getPropertyValue('--accent')).toBe('#FBBF24');
    expect(root.style.getPropertyValue('--accent-contrast')).toBe('#090d16');
    expect(meta()).toBe('light dark');
    await waitFor(() => expect(windowThemes(shell)).toEqual(['dark', null]));
    first.unmount();

    const second = renderHook(() => useTheme());
    expect(second.result.current).toMatchObject({
      preference: 'system',
      resolved: 'light',
      palette: 'ocean',
      customBg: '#141417',
      accentPreset: 'custom',
      customAccent: '#FBBF24',
    });
    expect(window.localStorage.getItem(STORAGE_KEYS.colorScheme)).toBeNull();
  });

  it('quick toggle under a dark desktop: light, then back to following the system', async () => {
    fakeDarkQuery(true);
    const { result } = renderHook(() => useTheme());
    expect(result.current.resolved).toBe('dark');

    act(() => result.current.toggleQuick());
    expect(result.current).toMatchObject({ preference: 'light', resolved: 'light' });
    expect(window.localStorage.getItem(STORAGE_KEYS.colorScheme)).toBe('light');
    expect(meta()).toBe('light');

    act(() => result.current.toggleQuick());
    expect(result.current).toMatchObject({ preference: 'system', resolved: 'dark' });
    expect(window.localStorage.getItem(STORAGE_KEYS.colorScheme)).toBeNull();
    expect(meta()).toBe('light dark');
    await waitFor(() => expect(windowThemes(shell)).toEqual([null, 'light', null]));
  });

  it('follows the desktop preference live; a preset accent switches with it', () => {
    const desktop = fakeDarkQuery(false);
    store({ 'zephlane-accent-preset': 'teal' });
    const { result } = renderHook(() => useTheme());
    expect(root.style.getPropertyValue('--accent')).toBe('#0f766e');

    desktop.set(true);
    expect(result.current).toMatchObject({ systemTheme: 'dark', resolved: 'dark' });
    expect(root.style.getPropertyValue('--accent')).toBe('#0d9488');
    expect(root.style.getPropertyValue('--accent-text')).toBe('#5eead4');

    // A fixed preference ignores the desktop.
    act(() => result.current.setPreference('light'));
    desktop.set(false);
    desktop.set(true);
    expect(result.current).toMatchObject({ systemTheme: 'dark', resolved: 'light' });
    expect(root.style.getPropertyValue('--accent')).toBe('#0f766e');
  });

  it('re-reads a choice another document of the page changed', () => {
    fakeDarkQuery(false);
    const { result } = renderHook(() => useTheme());
    const otherDocument = (key: string, value: string | null) => {
      if (value === null) window.localStorage.removeItem(key);
      else window.localStorage.setItem(key, value);
      act(() => {
        window.dispatchEvent(new StorageEvent('storage', { key, newValue: value, storageArea: window.localStorage }));
      });
    };

    otherDocument('zephlane-surface-palette', 'rose');
    otherDocument('color-scheme', 'dark');
    expect(result.current).toMatchObject({ palette: 'rose', preference: 'dark', resolved: 'dark' });
    expect(root.dataset.palette).toBe('rose');
    expect(meta()).toBe('dark');

    // Not a theme key: nothing changes even though storage now differs.
    window.localStorage.setItem('zephlane-surface-palette', 'teal');
    otherDocument('zephlane-split-ratio', '40');
    expect(result.current.palette).toBe('rose');
  });
});

function Host({ initial, mode, onChange }: { initial: string; mode: 'background' | 'accent'; onChange: (c: string) => void }) {
  const [value, setValue] = useState(initial);
  return (
    <ColorPicker
      value={value}
      mode={mode}
      label="Màu tự chọn"
      onChange={(color) => {
        onChange(color);
        setValue(color);
      }}
    />
  );
}

const hexField = () => screen.getByRole('textbox', { name: 'Nhập mã màu HEX' }) as HTMLInputElement;
const pad = () => screen.getByRole('slider', { name: 'Chọn độ bão hòa và độ sáng màu' });
const hueBar = () => screen.getByRole('slider', { name: 'Thanh sắc độ màu (Hue)' });

describe('ColorPicker', () => {
  it('typing a hex code: shown with "#" in upper case, emitted in lower case once complete, restored on leaving', () => {
    const onChange = vi.fn();
    render(<Host initial="#eef4fb" mode="accent" onChange={onChange} />);
    expect(screen.getByText('Màu tự chọn')).toBeTruthy();

    fireEvent.change(hexField(), { target: { value: '0369A1' } });
    expect(hexField().value).toBe('#0369A1');
    expect(onChange.mock.calls).toEqual([['#0369a1']]);
    expect(hueBar().getAttribute('aria-valuenow')).toBe('201');
    expect(screen.getByText('Nút chữ trắng')).toBeTruthy();

    fireEvent.change(hexField(), { target: { value: '#03' } });
    expect(hexField().value).toBe('#03');
    fireEvent.blur(hexField());
    expect(hexField().value).toBe('#0369A1');
    expect(onChange).toHaveBeenCalledTimes(1);
  });

  it('arrow keys move saturation, value and hue; going through black keeps the hue', () => {
    const onChange = vi.fn();
    render(<Host initial="#0000FF" mode="background" onChange={onChange} />);
    expect(pad().getAttribute('aria-valuetext')).toBe('100% bão hòa, 100% sáng');

    for (let press = 0; press < 13; press += 1) fireEvent.keyDown(pad(), { key: 'ArrowDown', shiftKey: true });
    expect(onChange).toHaveBeenLastCalledWith('#000000');
    expect(pad().getAttribute('aria-valuetext')).toBe('100% bão hòa, 0% sáng');
    expect(hueBar().getAttribute('aria-valuenow')).toBe('240');
    expect(screen.getByText('Nền tối • Chữ trắng')).toBeTruthy();

    fireEvent.keyDown(pad(), { key: 'ArrowUp' });
    expect(onChange).toHaveBeenLastCalledWith('#000008');

    fireEvent.keyDown(pad(), { key: 'ArrowLeft' });
    expect(pad().getAttribute('aria-valuetext')).toBe('97% bão hòa, 3% sáng');

    // Any other key is left alone.
    const calls = onChange.mock.calls.length;
    fireEvent.keyDown(pad(), { key: 'a' });
    expect(onChange.mock.calls.length).toBe(calls);
  });

  it('the hue bar wraps around 360', () => {
    const onChange = vi.fn();
    render(<Host initial="#ff0000" mode="accent" onChange={onChange} />);
    fireEvent.keyDown(hueBar(), { key: 'ArrowLeft' });
    expect(hueBar().getAttribute('aria-valuenow')).toBe('354');
    // 354 / 60 in binary floating point puts blue just under 25.5.
    expect(onChange).toHaveBeenLastCalledWith('#ff0019');
    fireEvent.keyDown(hueBar(), { key: 'ArrowRight', shiftKey: true });
    expect(hueBar().getAttribute('aria-valuenow')).toBe('12');
  });

  it('a press and drag on the pad picks saturation and value under the pointer', () => {
    // jsdom has no pointer events; the browser's own is a mouse event with a pointer id.
    class TestPointerEvent extends MouseEvent {
      readonly pointerId: number;
      constructor(type: string, init: PointerEventInit = {}) {
        super(type, init);
        this.pointerId = init.pointerId ?? 0;
      }
    }
    vi.stubGlobal('PointerEvent', TestPointerEvent);
    const onChange = vi.fn();
    render(<Host initial="#ff0000" mode="accent" onChange={onChange} />);
    vi.spyOn(pad(), 'getBoundingClientRect').mockReturnValue({ left: 10, top: 20, width: 100, height: 50 } as DOMRect);

    fireEvent.pointerDown(pad(), { button: 0, pointerId: 1, clientX: 60, clientY: 45 });
    expect(onChange).toHaveBeenLastCalledWith('#804040');
    fireEvent.pointerMove(pad(), { pointerId: 1, clientX: 500, clientY: 0 });
    expect(onChange).toHaveBeenLastCalledWith('#ff0000');
    fireEvent.pointerUp(pad(), { pointerId: 1 });
    fireEvent.pointerMove(pad(), { pointerId: 1, clientX: 10, clientY: 70 });
    expect(onChange).toHaveBeenCalledTimes(2);
    // A secondary button does nothing.
    fireEvent.pointerDown(pad(), { button: 2, pointerId: 1, clientX: 10, clientY: 70 });
    expect(onChange).toHaveBeenCalledTimes(2);
  });

  it('quick swatches emit their colour and show which one is current', () => {
    const onChange = vi.fn();
    render(<Host initial="#F5F5F7" mode="background" onChange={onChange} />);
    const swatches = within(screen.getByRole('group', { name: 'Mẫu màu nhanh' })).getAllByRole('button');
    expect(swatches.map((swatch) => swatch.getAttribute('aria-pressed') === 'true')).toEqual(
      swatches.map((_swatch, index) => index === 0),
    );
    expect(screen.getByText('Nền sáng • Chữ đen')).toBeTruthy();

    fireEvent.click(screen.getByRole('button', { name: 'Chọn màu #141417' }));
    expect(onChange).toHaveBeenLastCalledWith('#141417');
    expect(screen.getByRole('button', { name: 'Chọn màu #141417' }).getAttribute('aria-pressed')).toBe('true');
    expect(hexField().value).toBe('#141417');
    expect(screen.getByText('Nền tối • Chữ trắng')).toBeTruthy();
  });

  it('follows a value changed from outside; an invalid value shows the default colour', () => {
    const onChange = vi.fn();
    const { rerender } = render(<ColorPicker value="#0000ff" mode="accent" onChange={onChange} />);
    rerender(<ColorPicker value="#00FF00" mode="accent" onChange={onChange} />);
    expect(hexField().value).toBe('#00FF00');
    expect(hueBar().getAttribute('aria-valuenow')).toBe('120');
    rerender(<ColorPicker value="green" mode="accent" onChange={onChange} />);
    expect(hexField().value).toBe('#EEF4FB');
    expect(onChange).not.toHaveBeenCalled();
  });
});

function TitleBar() {
  const theme = useTheme();
  return (
    <div>
      <button type="button">Ngoài</button>
      <PalettePicker theme={theme} />
    </div>
  );
}

const paletteButton = () => screen.getByRole('button', { name: 'Màu nền' });
const popover = () => screen.queryByRole('dialog', { name: 'Chọn màu nền hệ thống' });

describe('PalettePicker', () => {
  it('opens from its button and closes on Escape and on a press outside, not inside', () => {
    fakeDarkQuery(false);
    render(<TitleBar />);
    expect(popover()).toBeNull();

    fireEvent.click(paletteButton());
    expect(paletteButton().getAttribute('aria-expanded')).toBe('true');
    fireEvent.keyDown(document.activeElement ?? document.body, { key: 'Escape' });
    expect(popover()).toBeNull();
    expect(paletteButton().getAttribute('aria-expanded')).toBe('false');

    fireEvent.click(paletteButton());
    fireEvent.pointerDown(screen.getByText('Bảng màu nền hệ thống'));
    fireEvent.keyDown(popover()!, { key: 'Enter' });
    expect(popover()).not.toBeNull();
    fireEvent.pointerDown(screen.getByRole('button', { name: 'Ngoài' }));
    expect(popover()).toBeNull();

    // The button toggles it closed too.
    fireEvent.click(paletteButton());
    fireEvent.click(paletteButton());
    expect(popover()).toBeNull();
  });

  it('applies palettes and accents at once; one colour picker open at a time', () => {
    fakeDarkQuery(true);
    render(<TitleBar />);
    fireEvent.click(paletteButton());
    const dialog = popover()!;

    fireEvent.click(within(dialog).getByRole('button', { name: 'Xanh Đại dương' }));
    expect(root.dataset.palette).toBe('ocean');
    expect(within(dialog).getByRole('button', { name: 'Xanh Đại dương' }).getAttribute('aria-pressed')).toBe('true');
    fireEvent.click(within(dialog).getByRole('button', { name: 'Mặc định' }));
    expect(root.dataset.palette).toBe('default');
    expect(within(dialog).queryByRole('button', { name: 'Mặc định' })).toBeNull();

    const customRow = within(dialog).getByRole('button', { name: /Bảng màu nền tự chọn/ });
    fireEvent.click(customRow);
    expect(customRow.getAttribute('aria-expanded')).toBe('true');
    fireEvent.click(within(dialog).getByRole('button', { name: 'Chọn màu #0f1724' }));
    expect(root.dataset.palette).toBe('custom');
    expect(root.style.getPropertyValue('--bg-canvas')).toBe('#0f1724');
    expect(customRow.textContent).toContain('#0f1724');

    const customAccent = within(dialog).getByRole('button', { name: 'Tự chọn' });
    fireEvent.click(customAccent);
    expect(customRow.getAttribute('aria-expanded')).toBe('false');
    expect(customAccent.getAttribute('aria-expanded')).toBe('true');
    expect(within(dialog).getAllByRole('textbox', { name: 'Nhập mã màu HEX' })).toHaveLength(1);
    fireEvent.click(within(dialog).getByRole('button', { name: 'Chọn màu #fbbf24' }));
    expect(root.style.getPropertyValue('--accent')).toBe('#fbbf24');
    expect(root.style.getPropertyValue('--accent-contrast')).toBe('#090d16');
    expect(window.localStorage.getItem(STORAGE_KEYS.accentPreset)).toBe('custom');

    const accents = within(dialog).getByRole('group', { name: 'Chọn màu nhấn hệ thống' });
    fireEvent.click(within(accents).getByRole('button', { name: 'Màu nhấn Hổ phách' }));
    expect(root.style.getPropertyValue('--accent')).toBe('#d97706');
    expect(within(accents).getByRole('button', { name: 'Màu nhấn Hổ phách' }).getAttribute('aria-pressed')).toBe('true');
    fireEvent.click(within(dialog).getByRole('button', { name: 'Theo bảng màu' }));
    expect(root.style.getPropertyValue('--accent')).toBe('');
    expect(within(accents).getByRole('button', { name: 'Tự động' }).getAttribute('aria-pressed')).toBe('true');
    // The custom accent stays stored for the next time.
    expect(window.localStorage.getItem(STORAGE_KEYS.customAccent)).toBe('#fbbf24');
  });
});
