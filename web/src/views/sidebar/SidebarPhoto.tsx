// The sidebar's personal photo card, between the live bandwidth box and the account card. The
// user uploads an image, frames it in `PhotoCropDialog`, and the framed photo, its scaled source
// and the framing are kept in local storage so the photo survives restarts and can be re-framed
// without uploading again. Nothing goes to the back end. `Sidebar` renders one `SidebarPhoto`.
import { Crop, ImagePlus, Trash2 } from 'lucide-react';
import { useRef, useState, type ChangeEvent } from 'react';
import { readStorage, STORAGE_KEYS, writeJsonStorage, writeStorage } from '../../lib/storage';
import { PhotoCropDialog, type PhotoCropResult } from './PhotoCropDialog';
import {
  DEFAULT_FILL_RATIO,
  DEFAULT_PHOTO_META,
  fillAspectRatio,
  parsePhotoMeta,
  SIZE_MODES,
  type SidebarPhotoMeta,
} from './photoCrop';
import { isKeptGif, normaliseImageFile } from './photoImage';
import './photo.css';

interface PendingCrop {
  sourceUrl: string;
  meta: SidebarPhotoMeta;
}

/** Stores the text; false when storage refuses it (quota), which the photo itself must report. */
function storeText(key: string, value: string): boolean {
  try {
    window.localStorage.setItem(key, value);
    return true;
  } catch {
    return false;
  }
}

function messageOf(reason: unknown): string {
  if (reason instanceof Error) return reason.message;
  return typeof reason === 'string' ? reason : '';
}

export function SidebarPhoto() {
  const cardRef = useRef<HTMLElement>(null);
  const spacerRef = useRef<HTMLDivElement>(null);
  const fileRef = useRef<HTMLInputElement>(null);
  const [photo, setPhoto] = useState<string | null>(() => readStorage(STORAGE_KEYS.sidebarPhoto, null));
  const [meta, setMeta] = useState<SidebarPhotoMeta>(() =>
    parsePhotoMeta(readStorage(STORAGE_KEYS.sidebarPhotoMeta, null)),
  );
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [pending, setPending] = useState<PendingCrop | null>(null);
  const [fillRatio, setFillRatio] = useState(DEFAULT_FILL_RATIO);

  const fills = photo === null || meta.sizeMode === 'fill';
  const cardRatio = fills ? null : SIZE_MODES.find((info) => info.mode === meta.sizeMode)?.cardRatio ?? null;

  const measureFillRatio = (): number => {
    const card = cardRef.current;
    const box = card ? card.getBoundingClientRect() : null;
    const spacer = spacerRef.current ? spacerRef.current.getBoundingClientRect().height : 0;
    return fillAspectRatio(box ? { width: box.width, height: box.height } : null, spacer, fills);
  };

  const chooseFile = () => fileRef.current?.click();

  const onFileChosen = async (event: ChangeEvent<HTMLInputElement>) => {
    const input = event.currentTarget;
    const file = input.files?.[0];
    // The same file chosen again must fire another change.
    input.value = '';
    if (!file) return;
    if (!file.type.startsWith('image/')) {
      setError('Vui lòng chọn tệp hình ảnh hợp lệ.');
      return;
    }
    setBusy(true);
    setError(null);
    try {
      const dataUrl = await normaliseImageFile(file);
      if (isKeptGif(file)) {
        // An animated GIF would lose its animation on a canvas: kept as uploaded, unframed.
        if (!storeText(STORAGE_KEYS.sidebarPhoto, dataUrl)) {
          throw new Error('Ảnh quá lớn để lưu cục bộ. Vui lòng chọn ảnh khác.');
        }
        writeStorage(STORAGE_KEYS.sidebarPhotoSource, null);
        writeJsonStorage(STORAGE_KEYS.sidebarPhotoMeta, DEFAULT_PHOTO_META);
        setPhoto(dataUrl);
        setMeta({ ...DEFAULT_PHOTO_META });
        return;
      }
      setFillRatio(measureFillRatio());
      setPending({ sourceUrl: dataUrl, meta: { sizeMode: meta.sizeMode, zoom: 1, offsetX: 0, offsetY: 0 } });
    } catch (reason) {
      setError(messageOf(reason) || 'Không thể tải ảnh lên.');
    } finally {
      setBusy(false);
    }
  };

  const reframe = () => {
    if (photo === null) return;
    setError(null);
    setFillRatio(measureFillRatio());
    setPending({ sourceUrl: readStorage(STORAGE_KEYS.sidebarPhotoSource, null) ?? photo, meta });
  };

  const apply = (result: PhotoCropResult) => {
    const crop = pending;
    if (!storeText(STORAGE_KEYS.sidebarPhoto, result.croppedDataUrl)) {
      setError('Ảnh sau cắt quá lớn để lưu cục bộ. Vui lòng thử ảnh nhỏ hơn.');
      setPending(null);
      return;
    }
    // A source that cannot be stored must not leave an earlier photo's source behind: re-framing
    // then starts from the framed photo itself.
    if (crop && !storeText(STORAGE_KEYS.sidebarPhotoSource, crop.sourceUrl)) {
      writeStorage(STORAGE_KEYS.sidebarPhotoSource, null);
    }
    const next: SidebarPhotoMeta = {
      sizeMode: result.sizeMode,
      zoom: result.zoom,
      offsetX: result.offsetX,
      offsetY: result.offsetY,
    };
    writeJsonStorage(STORAGE_KEYS.sidebarPhotoMeta, next);
    setPhoto(result.croppedDataUrl);
    setMeta(next);
    setError(null);
    setPending(null);
  };

  const remove = () => {
    setError(null);
    setPhoto(null);
    setMeta({ ...DEFAULT_PHOTO_META });
    writeStorage(STORAGE_KEYS.sidebarPhoto, null);
    writeStorage(STORAGE_KEYS.sidebarPhotoSource, null);
    writeStorage(STORAGE_KEYS.sidebarPhotoMeta, null);
  };

  const className = [
    'sidebar-photo',
    photo === null ? 'is-empty' : 'has-photo',
    fills ? 'is-fill' : 'is-fixed',
  ].join(' ');

  return (
    <>
      <section
        ref={cardRef}
        className={className}
        style={cardRatio ? { aspectRatio: cardRatio } : undefined}
        aria-label="Ảnh cá nhân"
      >
        {photo === null ? (
          <button type="button" className="sidebar-photo-upload" disabled={busy} onClick={chooseFile}>
            <span className="sidebar-photo-upload-icon" aria-hidden="true">
              <ImagePlus size={20} />
            </span>
            <span className="sidebar-photo-upload-title">{busy ? 'Đang xử lý ảnh...' : 'Ảnh cá nhân'}</span>
            <span className="sidebar-photo-upload-hint">Bấm để tải ảnh lên</span>
          </button>
        ) : (
          <>
            <img className="sidebar-photo-img" src={photo} alt="Ảnh cá nhân" draggable={false} />
            <div className="sidebar-photo-actions">
              <button
                type="button"
                className="sidebar-photo-action"
                title="Cắt & chỉnh kích thước ảnh"
                aria-label="Cắt & chỉnh kích thước ảnh"
                disabled={busy}
                onClick={reframe}
              >
                <Crop size={14} aria-hidden="true" />
              </button>
              <button
                type="button"
                className="sidebar-photo-action"
                title="Đổi ảnh cá nhân"
                aria-label="Đổi ảnh cá nhân"
                disabled={busy}
                onClick={chooseFile}
              >
                <ImagePlus size={14} aria-hidden="true" />
              </button>
              <button
                type="button"
                className="sidebar-photo-action is-danger"
                title="Xóa ảnh"
                aria-label="Xóa ảnh cá nhân"
                disabled={busy}
                onClick={remove}
              >
                <Trash2 size={14} aria-hidden="true" />
              </button>
            </div>
          </>
        )}
        {error && (
          <div className="sidebar-photo-error" role="alert">
            {error}
          </div>
        )}
        <input
          ref={fileRef}
          className="sidebar-photo-input"
          type="file"
          accept="image/*"
          hidden
          data-testid="sidebar-photo-input"
          onChange={(event) => void onFileChosen(event)}
        />
      </section>
      {!fills && <div ref={spacerRef} className="sidebar-photo-spacer" aria-hidden="true" />}
      <PhotoCropDialog
        open={pending !== null}
        sourceUrl={pending?.sourceUrl ?? null}
        initialSizeMode={pending?.meta.sizeMode ?? meta.sizeMode}
        initialZoom={pending?.meta.zoom ?? 1}
        initialOffsetX={pending?.meta.offsetX ?? 0}
        initialOffsetY={pending?.meta.offsetY ?? 0}
        fillAspectRatio={fillRatio}
        onCancel={() => setPending(null)}
        onApply={apply}
      />
    </>
  );
}
