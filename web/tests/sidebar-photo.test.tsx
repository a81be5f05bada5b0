import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { STORAGE_KEYS } from '../src/lib/storage';
import { PhotoCropDialog } from '../src/views/sidebar/PhotoCropDialog';
import { SidebarPhoto } from '../src/views/sidebar/SidebarPhoto';
import { installDialogPlatform } from './dialogPlatform';
import { imageDataUrl, installImagePlatform, type ImagePlatform } from './imagePlatform';

let platform: ImagePlatform;

beforeAll(installDialogPlatform);

beforeEach(() => {
  localStorage.clear();
  platform = installImagePlatform();
});

afterEach(() => {
  cleanup();
  platform.uninstall();
  vi.restoreAllMocks();
});

/** A file the platform's bitmap decoder reads as an image of that size. */
function imageFile(width: number, height: number, type = 'image/jpeg', bytes = 0): File {
  const head = `size=${width}x${height}`;
  const body = new Uint8Array(Math.max(0, bytes - head.length));
  return new File([head, body], 'ảnh', { type });
}

function choose(file: File) {
  const input = screen.getByTestId('sidebar-photo-input');
  fireEvent.change(input, { target: { files: [file] } });
}

function cropDialog(): HTMLDialogElement | null {
  const dialog = document.querySelector('dialog.photo-crop-dialog') as HTMLDialogElement;
  return dialog.open ? dialog : null;
}

/** The web engine decodes the dialog's source image. */
function decodeSource(width: number, height: number) {
  const image = screen.getByRole('img', { name: 'Xem trước vùng cắt ảnh' });
  Object.defineProperty(image, 'naturalWidth', { configurable: true, value: width });
  Object.defineProperty(image, 'naturalHeight', { configurable: true, value: height });
  fireEvent.load(image);
  return image;
}

const stored = () => ({
  photo: localStorage.getItem(STORAGE_KEYS.sidebarPhoto),
  source: localStorage.getItem(STORAGE_KEYS.sidebarPhotoSource),
  meta: localStorage.getItem(STORAGE_KEYS.sidebarPhotoMeta),
});

function storePhoto(meta: object) {
  localStorage.setItem(STORAGE_KEYS.sidebarPhoto, 'data:image/jpeg;base64,OLD');
  localStorage.setItem(STORAGE_KEYS.sidebarPhotoSource, imageDataUrl('jpeg', 1024, 768, 'src'));
  localStorage.setItem(STORAGE_KEYS.sidebarPhotoMeta, JSON.stringify(meta));
}

describe('SidebarPhoto card', () => {
  it('starts as an upload button and refuses a file that is not an image', () => {
    render(<SidebarPhoto />);
    const upload = screen.getByRole('button', { name: /Ảnh cá nhân\s*Bấm để tải ảnh lên/ });
    expect(upload).toBeTruthy();
    choose(new File(['x'], 'ghi chú.txt', { type: 'text/plain' }));
    expect(screen.getByRole('alert').textContent).toBe('Vui lòng chọn tệp hình ảnh hợp lệ.');
    expect(cropDialog()).toBeNull();
  });

  it('keeps a GIF of exactly 2,500,000 bytes as uploaded, without framing', async () => {
    localStorage.setItem(STORAGE_KEYS.sidebarPhotoSource, 'data:image/jpeg;base64,EARLIER');
    render(<SidebarPhoto />);
    choose(imageFile(64, 64, 'image/gif', 2_500_000));
    const shown = await screen.findByRole('img', { name: 'Ảnh cá nhân' });
    expect(shown.getAttribute('src')?.startsWith('data:image/gif;base64,')).toBe(true);
    expect(stored()).toEqual({
      photo: shown.getAttribute('src'),
      source: null,
      meta: '{"sizeMode":"fill","zoom":1,"offsetX":0,"offsetY":0}',
    });
    expect(cropDialog()).toBeNull();
  });

  it('re-encodes a GIF one byte larger as a still image and opens the framing', async () => {
    render(<SidebarPhoto />);
    choose(imageFile(300, 200, 'image/gif', 2_500_001));
    await waitFor(() => expect(cropDialog()).not.toBeNull());
    expect(screen.getByRole('img', { name: 'Xem trước vùng cắt ảnh' }).getAttribute('src')).toBe(
      'data:image/jpeg;canvas=300x200;q=0.82,BBBB',
    );
    expect(stored().photo).toBeNull();
  });

  it('scales a large upload to 1024 px, frames it in the shown photo’s mode and keeps all three keys', async () => {
    storePhoto({ sizeMode: 'portrait', zoom: 2, offsetX: 5, offsetY: 5 });
    render(<SidebarPhoto />);
    choose(imageFile(4000, 3000));
    await waitFor(() => expect(cropDialog()).not.toBeNull());
    const source = 'data:image/jpeg;canvas=1024x768;q=0.82,BBBB';
    expect(screen.getByRole('img', { name: 'Xem trước vùng cắt ảnh' }).getAttribute('src')).toBe(source);
    expect(screen.getByRole('button', { name: 'Dọc 3:4' }).getAttribute('aria-pressed')).toBe('true');
    expect(screen.getByText('100%')).toBeTruthy();

    decodeSource(1024, 768);
    fireEvent.click(screen.getByRole('button', { name: 'Lưu ảnh' }));
    await waitFor(() => expect(cropDialog()).toBeNull());
    // Twice the 240 × 320 frame; the image covers it at 1024 × 768 × 0.416̅ = 426.7 × 320.
    expect(platform.draws.at(-1)?.canvas).toEqual([480, 640]);
    expect(stored()).toEqual({
      photo: 'data:image/jpeg;canvas=480x640;q=0.9,BBBB',
      source,
      meta: '{"sizeMode":"portrait","zoom":1,"offsetX":0,"offsetY":0}',
    });
    expect(screen.getByRole('img', { name: 'Ảnh cá nhân' }).getAttribute('src')).toBe(stored().photo);
  });

  it('removes all three keys, so the next upload opens in "Tự giãn"', async () => {
    storePhoto({ sizeMode: 'portrait', zoom: 1, offsetX: 0, offsetY: 0 });
    render(<SidebarPhoto />);
    fireEvent.click(screen.getByRole('button', { name: 'Xóa ảnh cá nhân' }));
    expect(stored()).toEqual({ photo: null, source: null, meta: null });
    expect(screen.queryByRole('img', { name: 'Ảnh cá nhân' })).toBeNull();
    // Read as the dialog opens: the removed photo's "Dọc 3:4" must not show even for a frame.
    const pressedAtOpening: (string | null)[] = [];
    const dialog = document.querySelector('dialog.photo-crop-dialog') as HTMLDialogElement;
    const observer = new MutationObserver(() => {
      if (!dialog.open) return;
      pressedAtOpening.push(screen.getByRole('button', { name: 'Tự giãn' }).getAttribute('aria-pressed'));
    });
    observer.observe(dialog, { attributes: true, attributeFilter: ['open'] });
    choose(imageFile(500, 300));
    await waitFor(() => expect(cropDialog()).not.toBeNull());
    observer.disconnect();
    expect(pressedAtOpening).toEqual(['true']);
    expect(screen.getByRole('button', { name: 'Tự giãn' }).getAttribute('aria-pressed')).toBe('true');
  });

  it('re-frames from the stored source and its framing; cancelling changes nothing', async () => {
    storePhoto({ sizeMode: 'square', zoom: 2, offsetX: 30, offsetY: -10 });
    const before = stored();
    render(<SidebarPhoto />);
    fireEvent.click(screen.getByRole('button', { name: 'Cắt & chỉnh kích thước ảnh' }));
    expect(cropDialog()).not.toBeNull();
    expect(screen.getByRole('img', { name: 'Xem trước vùng cắt ảnh' }).getAttribute('src')).toBe(before.source);
    expect(screen.getByText('200%')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Vuông 1:1' }).getAttribute('aria-pressed')).toBe('true');
    fireEvent.click(screen.getByRole('button', { name: 'Hủy' }));
    expect(cropDialog()).toBeNull();
    expect(stored()).toEqual(before);
    expect(screen.getByRole('img', { name: 'Ảnh cá nhân' }).getAttribute('src')).toBe(before.photo);
  });

  it('keeps the previous photo when the framed one cannot be stored', async () => {
    storePhoto({ sizeMode: 'square', zoom: 1, offsetX: 0, offsetY: 0 });
    const before = stored();
    render(<SidebarPhoto />);
    fireEvent.click(screen.getByRole('button', { name: 'Cắt & chỉnh kích thước ảnh' }));
    decodeSource(1024, 768);
    const realSetItem = Storage.prototype.setItem;
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(function (this: Storage, key: string, value: string) {
      if (key === STORAGE_KEYS.sidebarPhoto) throw new DOMException('full', 'QuotaExceededError');
      realSetItem.call(this, key, value);
    });
    fireEvent.click(screen.getByRole('button', { name: 'Lưu ảnh' }));
    await waitFor(() => expect(cropDialog()).toBeNull());
    expect(screen.getByRole('alert').textContent).toBe('Ảnh sau cắt quá lớn để lưu cục bộ. Vui lòng thử ảnh nhỏ hơn.');
    expect(stored()).toEqual(before);
    expect(screen.getByRole('img', { name: 'Ảnh cá nhân' }).getAttribute('src')).toBe(before.photo);
  });
});

describe('PhotoCropDialog', () => {
  function renderDialog(props: Partial<Parameters<typeof PhotoCropDialog>[0]> = {}) {
    const onApply = vi.fn();
    const onCancel = vi.fn();
    render(
      <PhotoCropDialog
        open
        sourceUrl={imageDataUrl('jpeg', 1024, 768)}
        initialSizeMode="landscape"
        onApply={onApply}
        onCancel={onCancel}
        {...props}
      />,
    );
    return { onApply, onCancel, frame: screen.getByRole('group', { name: 'Khung căn chỉnh bố cục ảnh' }) };
  }

  const LOCKED = 'Ảnh đang vừa khít khung — tăng Thu phóng hoặc đổi Kích thước khung để kéo căn bố cục';
  const PANNING = 'Kéo ảnh (hoặc phím mũi tên) để căn bố cục • Cuộn chuột hoặc thanh bên dưới để thu phóng';

  it('locks a 1024 × 768 image in "Ngang 4:3" until the zoom is raised, then pans with the arrow keys', () => {
    const { frame } = renderDialog();
    expect((screen.getByRole('button', { name: 'Lưu ảnh' }) as HTMLButtonElement).disabled).toBe(true);
    const image = decodeSource(1024, 768);
    expect(screen.getByText(LOCKED)).toBeTruthy();
    expect(image.style.width).toBe('240px');
    expect(image.style.height).toBe('180px');
    fireEvent.keyDown(frame, { key: 'ArrowLeft' });
    expect(image.style.left).toBe('0px');

    fireEvent.click(screen.getByRole('button', { name: 'Phóng to 10%' }));
    expect(screen.getByText('110%')).toBeTruthy();
    expect(screen.getByText(PANNING)).toBeTruthy();
    // Displayed 264 × 198: ±12 × ±9 px of room.
    fireEvent.keyDown(frame, { key: 'ArrowLeft' });
    expect(image.style.left).toBe('-16px');
    fireEvent.keyDown(frame, { key: 'ArrowLeft', shiftKey: true });
    expect(image.style.left).toBe('-24px');
    fireEvent.keyDown(frame, { key: 'ArrowDown', shiftKey: true });
    expect(image.style.top).toBe('0px');
  });

  it('zooms with the wheel about the frame centre and drags within the room', () => {
    const { frame } = renderDialog({ initialSizeMode: 'square', initialOffsetX: 10 });
    const image = decodeSource(800, 600);
    // Square: displayed 320 × 240, offset 10 of ±40.
    expect(image.style.left).toBe('-30px');
    fireEvent.wheel(frame, { deltaY: -100 });
    expect(screen.getByText('108%')).toBeTruthy();
    fireEvent.wheel(frame, { deltaY: 0 });
    expect(screen.getByText('108%')).toBeTruthy();

    fireEvent.pointerDown(frame, { button: 0, clientX: 100, clientY: 100 });
    act(() => {
      window.dispatchEvent(new MouseEvent('pointermove', { clientX: 400, clientY: 90 }));
    });
    // 345.6 × 259.2 displayed: ±52.8 × ±9.6 of room.
    expect(image.style.left).toBe('0px');
    expect(parseFloat(image.style.top)).toBeCloseTo(-9.6 - 9.6, 6);
    act(() => {
      window.dispatchEvent(new MouseEvent('pointerup'));
      window.dispatchEvent(new MouseEvent('pointermove', { clientX: 0, clientY: 0 }));
    });
    expect(image.style.left).toBe('0px');
  });

  it('saves the framing in use and reports a canvas failure', async () => {
    const { onApply } = renderDialog({ initialSizeMode: 'square', initialZoom: 7, initialOffsetX: 600, initialOffsetY: -50 });
    decodeSource(800, 600);
    expect(screen.getByText('400%')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Lưu ảnh' }));
    await waitFor(() => expect(onApply).toHaveBeenCalled());
    expect(onApply.mock.calls[0][0]).toEqual({
      croppedDataUrl: 'data:image/jpeg;canvas=480x480;q=0.9,BBBB',
      sizeMode: 'square',
      zoom: 4,
      // Displayed 1280 × 960 in a 240 × 240 frame: x clamped to 520, y kept.
      offsetX: 520,
      offsetY: -50,
    });

    platform.noContext = true;
    fireEvent.click(screen.getByRole('button', { name: 'Lưu ảnh' }));
    expect(await screen.findByRole('alert')).toHaveProperty('textContent', 'Không khởi tạo được canvas để cắt ảnh.');
  });

  it('cancels on Escape-like closes and shows a source that cannot be read', () => {
    const { onCancel } = renderDialog();
    fireEvent.error(screen.getByRole('img', { name: 'Xem trước vùng cắt ảnh' }));
    expect(screen.getByRole('alert').textContent).toBe('Không thể đọc ảnh nguồn. Vui lòng chọn lại ảnh khác.');
    const dialog = document.querySelector('dialog') as HTMLDialogElement;
    dialog.close();
    expect(onCancel).toHaveBeenCalledTimes(1);
    expect(dialog.returnValue).toBe('');
  });
});
