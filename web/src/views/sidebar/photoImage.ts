// Turning an uploaded image file into the sidebar photo's source: a small GIF is kept as uploaded
// (data URL), anything else is decoded and re-encoded as a JPEG (PNG when the engine encodes no
// JPEG) of at most 1024 px on the longer side. Used by `SidebarPhoto`; it runs in the page only.
import { GIF_KEEP_LIMIT, sourceSize } from './photoCrop';

export function isKeptGif(file: Blob): boolean {
  return file.type === 'image/gif' && file.size <= GIF_KEEP_LIMIT;
}

function readAsDataUrl(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onerror = () => reject(new Error('Lỗi đọc tệp ảnh.'));
    reader.onload = () => {
      if (typeof reader.result === 'string') resolve(reader.result);
      else reject(new Error('Không đọc được dữ liệu ảnh.'));
    };
    reader.readAsDataURL(file);
  });
}

interface DecodedImage {
  source: CanvasImageSource;
  width: number;
  height: number;
  release: () => void;
}

async function decodeFile(file: Blob): Promise<DecodedImage> {
  if (typeof createImageBitmap === 'function') {
    try {
      const bitmap = await createImageBitmap(file);
      return { source: bitmap, width: bitmap.width, height: bitmap.height, release: () => bitmap.close() };
    } catch {
      // Some formats only the image element decodes.
    }
  }
  const url = URL.createObjectURL(file);
  try {
    const image = await new Promise<HTMLImageElement>((resolve, reject) => {
      const element = new Image();
      element.onload = () => resolve(element);
      element.onerror = () => reject(new Error('Định dạng ảnh không được hỗ trợ.'));
      element.src = url;
    });
    return {
      source: image,
      width: image.naturalWidth || image.width,
      height: image.naturalHeight || image.height,
      release: () => URL.revokeObjectURL(url),
    };
  } catch (reason) {
    URL.revokeObjectURL(url);
    throw reason;
  }
}

/** The data URL to keep for the uploaded image; rejects with an Error carrying the text to show. */
export async function normaliseImageFile(file: Blob): Promise<string> {
  if (isKeptGif(file)) return readAsDataUrl(file);
  const decoded = await decodeFile(file);
  try {
    const size = sourceSize(decoded.width, decoded.height);
    const canvas = document.createElement('canvas');
    canvas.width = size.width;
    canvas.height = size.height;
    const context = canvas.getContext('2d');
    if (!context) throw new Error('Trình duyệt không hỗ trợ xử lý ảnh.');
    context.drawImage(decoded.source, 0, 0, size.width, size.height);
    const jpeg = canvas.toDataURL('image/jpeg', 0.82);
    return jpeg.startsWith('data:image/jpeg') ? jpeg : canvas.toDataURL('image/png');
  } finally {
    decoded.release();
  }
}
