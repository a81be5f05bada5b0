// The modal dialog in which the user frames the sidebar photo: a frame shape, a zoom and a
// position (dragging, arrow keys, the wheel). `SidebarPhoto` renders it and opens it while a crop
// is pending; "Lưu ảnh" draws the framed part at twice the frame's size and hands the data URL
// and the framing to `onApply`. The layout arithmetic lives in photoCrop.ts.
import { Minus, Plus, RotateCcw } from 'lucide-react';
import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type KeyboardEvent,
  type PointerEvent as ReactPointerEvent,
} from 'react';
import { useLightDismiss } from '../../components/useLightDismiss';
import {
  clampZoom,
  cropLayout,
  FRAME_WIDTH,
  frameHeightFor,
  MAX_ZOOM,
  MIN_ZOOM,
  SIZE_MODES,
  zoomTo,
  type PhotoSizeMode,
  type ZoomState,
} from './photoCrop';
import './photo.css';
import { CLOSED_BY_ANY } from '../../components/useModalDialog';

export interface PhotoCropResult {
  croppedDataUrl: string;
  sizeMode: PhotoSizeMode;
  zoom: number;
  offsetX: number;
  offsetY: number;
}

export interface PhotoCropDialogProps {
  open: boolean;
  sourceUrl: string | null;
  initialSizeMode: PhotoSizeMode;
  initialZoom?: number;
  initialOffsetX?: number;
  initialOffsetY?: number;
  fillAspectRatio?: number;
  onCancel: () => void;
  onApply: (result: PhotoCropResult) => void | Promise<void>;
}

const WHEEL_STEP = 0.08;
const BUTTON_STEP = 0.1;

interface Drag {
  pointerX: number;
  pointerY: number;
  startX: number;
  startY: number;
  maxX: number;
  maxY: number;
}

function clamp(value: number, limit: number): number {
  return Math.min(limit, Math.max(-limit, value));
}

function messageOf(reason: unknown): string {
  if (reason instanceof Error) return reason.message;
  return typeof reason === 'string' ? reason : '';
}

export function PhotoCropDialog({
  open,
  sourceUrl,
  initialSizeMode,
  initialZoom = 1,
  initialOffsetX = 0,
  initialOffsetY = 0,
  fillAspectRatio,
  onCancel,
  onApply,
}: PhotoCropDialogProps) {
  const dialogRef = useRef<HTMLDialogElement>(null);
  const frameRef = useRef<HTMLDivElement>(null);
  const imageRef = useRef<HTMLImageElement>(null);
  const dragRef = useRef<Drag | null>(null);
  // A close caused by `open` turning false is not a cancel by the user.
  const closingFromPropRef = useRef(false);
  const [sizeMode, setSizeMode] = useState<PhotoSizeMode>(initialSizeMode);
  const [view, setView] = useState<ZoomState>({ zoom: 1, offsetX: 0, offsetY: 0 });
  const [natural, setNatural] = useState<{ width: number; height: number } | null>(null);
  const [dragging, setDragging] = useState(false);
  const [hovering, setHovering] = useState(false);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const endDrag = useCallback(() => {
    dragRef.current = null;
    setDragging(false);
  }, []);

  const cancel = useCallback(() => {
    endDrag();
    onCancel();
  }, [endDrag, onCancel]);

  useLightDismiss(dialogRef, { onClose: cancel });

  // Before paint: opened after an upload's await, a passive effect would show the framing of the
  // photo framed before for a frame, until its own updates render.
  useLayoutEffect(() => {
    const dialog = dialogRef.current;
    if (!dialog) return;
    if (open && sourceUrl) {
      setSizeMode(initialSizeMode);
      setView({ zoom: clampZoom(initialZoom), offsetX: initialOffsetX, offsetY: initialOffsetY });
      setError(null);
      setSaving(false);
      if (!dialog.open) dialog.showModal();
    } else if (!open && dialog.open) {
      closingFromPropRef.current = true;
      dialog.close();
    }
  }, [open, sourceUrl, initialSizeMode, initialZoom, initialOffsetX, initialOffsetY]);

  // A source already decoded (cached) fires no load event.
  useEffect(() => {
    const image = imageRef.current;
    if (image && image.complete && image.naturalWidth > 0) {
      setNatural({ width: image.naturalWidth, height: image.naturalHeight });
    } else {
      setNatural(null);
    }
  }, [sourceUrl]);

  const onDialogClose = () => {
    if (dialogRef.current) dialogRef.current.returnValue = '';
    endDrag();
    if (closingFromPropRef.current) {
      closingFromPropRef.current = false;
      return;
    }
    onCancel();
  };

  const frameHeight = frameHeightFor(sizeMode, fillAspectRatio);
  const layout = natural
    ? cropLayout(natural.width, natural.height, frameHeight, view.zoom, view.offsetX, view.offsetY)
    : null;
  const canPan = layout?.canPan ?? false;

  const setZoom = (z: number) => setView((prev) => zoomTo(prev, z));

  // React's wheel listener is passive; the page must not scroll under the frame.
  useEffect(() => {
    const frame = frameRef.current;
    if (!frame) return;
    const onWheel = (event: WheelEvent) => {
      event.preventDefault();
      if (event.deltaY === 0) return;
      const step = event.deltaY < 0 ? WHEEL_STEP : -WHEEL_STEP;
      setView((prev) => zoomTo(prev, prev.zoom + step));
    };
    frame.addEventListener('wheel', onWheel, { passive: false });
    return () => frame.removeEventListener('wheel', onWheel);
  }, []);

  useEffect(() => {
    if (!dragging) return;
    const onMove = (event: PointerEvent) => {
      const drag = dragRef.current;
      if (!drag) return;
      setView((prev) => ({
        ...prev,
        offsetX: clamp(drag.startX + event.clientX - drag.pointerX, drag.maxX),
        offsetY: clamp(drag.startY + event.clientY - drag.pointerY, drag.maxY),
      }));
    };
    window.addEventListener('pointermove', onMove);
    window.addEventListener('pointerup', endDrag);
    window.addEventListener('pointercancel', endDrag);
    return () => {
      window.removeEventListener('pointermove', onMove);
      window.removeEventListener('pointerup', endDrag);
      window.removeEventListener('pointercancel', endDrag);
    };
  }, [dragging, endDrag]);

  const onFramePointerDown = (event: ReactPointerEvent<HTMLDivElement>) => {
    if (event.button !== 0 || !layout || !canPan) return;
    event.preventDefault();
    frameRef.current?.focus({ preventScroll: true });
    dragRef.current = {
      pointerX: event.clientX,
      pointerY: event.clientY,
      startX: layout.offsetX,
      startY: layout.offsetY,
      maxX: layout.maxOffsetX,
      maxY: layout.maxOffsetY,
    };
    setDragging(true);
  };

  const onFrameKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (!layout || !canPan) return;
    const step = event.shiftKey ? 12 : 4;
    const moves: Record<string, [number, number]> = {
      ArrowLeft: [-step, 0],
      ArrowRight: [step, 0],
      ArrowUp: [0, -step],
      ArrowDown: [0, step],
    };
    const move = moves[event.key];
    if (!move) return;
    event.preventDefault();
    setView((prev) => ({
      ...prev,
      offsetX: clamp(layout.offsetX + move[0], layout.maxOffsetX),
      offsetY: clamp(layout.offsetY + move[1], layout.maxOffsetY),
    }));
  };

  const save = async () => {
    const image = imageRef.current;
    if (!layout || !image) return;
    setSaving(true);
    setError(null);
    try {
      const canvas = document.createElement('canvas');
      canvas.width = FRAME_WIDTH * 2;
      canvas.height = layout.frameHeight * 2;
      const context = canvas.getContext('2d');
      if (!context) throw new Error('Không khởi tạo được canvas để cắt ảnh.');
      context.imageSmoothingEnabled = true;
      context.imageSmoothingQuality = 'high';
      context.drawImage(image, layout.left * 2, layout.top * 2, layout.width * 2, layout.height * 2);
      const jpeg = canvas.toDataURL('image/jpeg', 0.9);
      const croppedDataUrl = jpeg.startsWith('data:image/jpeg') ? jpeg : canvas.toDataURL('image/png');
      await onApply({ croppedDataUrl, sizeMode, zoom: view.zoom, offsetX: layout.offsetX, offsetY: layout.offsetY });
    } catch (reason) {
      setError(messageOf(reason) || 'Không thể cắt ảnh.');
    } finally {
      setSaving(false);
    }
  };

  const imageStyle = layout
    ? { left: layout.left, top: layout.top, width: layout.width, height: layout.height }
    : undefined;

  return (
    <dialog
      ref={dialogRef}
      className="photo-crop-dialog"
      aria-labelledby="photo-crop-title"
      onClose={onDialogClose}
      {...CLOSED_BY_ANY}
    >
      <div className="dialog-inner">
        <div className="dialog-header">
          <h2 id="photo-crop-title">Cắt &amp; chỉnh kích thước ảnh</h2>
        </div>

        <div className="photo-crop-stage">
          <div
            ref={frameRef}
            className={`photo-crop-frame${canPan ? ' can-pan' : ''}${dragging ? ' is-dragging' : ''}`}
            style={{ width: FRAME_WIDTH, height: frameHeight }}
            role="group"
            aria-label="Khung căn chỉnh bố cục ảnh"
            tabIndex={0}
            onPointerDown={onFramePointerDown}
            onPointerEnter={() => setHovering(true)}
            onPointerLeave={() => setHovering(false)}
            onKeyDown={onFrameKeyDown}
          >
            {sourceUrl && (
              <img
                ref={imageRef}
                className={`photo-crop-image${layout ? ' is-laid-out' : ''}`}
                src={sourceUrl}
                alt="Xem trước vùng cắt ảnh"
                draggable={false}
                style={imageStyle}
                onLoad={(event) => {
                  const image = event.currentTarget;
                  setNatural({ width: image.naturalWidth, height: image.naturalHeight });
                  setError(null);
                }}
                onError={() => {
                  setNatural(null);
                  setError('Không thể đọc ảnh nguồn. Vui lòng chọn lại ảnh khác.');
                }}
              />
            )}
            {(hovering || dragging) && <div className="photo-crop-grid" aria-hidden="true" />}
          </div>
          <p className="photo-crop-hint field-desc">
            {canPan
              ? 'Kéo ảnh (hoặc phím mũi tên) để căn bố cục • Cuộn chuột hoặc thanh bên dưới để thu phóng'
              : 'Ảnh đang vừa khít khung — tăng Thu phóng hoặc đổi Kích thước khung để kéo căn bố cục'}
          </p>
        </div>

        <div className="field">
          <span>Kích thước khung</span>
          <div className="photo-crop-modes" role="group" aria-label="Chọn tỷ lệ khung ảnh">
            {SIZE_MODES.map((info) => (
              <button
                key={info.mode}
                type="button"
                className={`photo-crop-pill${info.mode === sizeMode ? ' is-active' : ''}`}
                aria-pressed={info.mode === sizeMode}
                onClick={() => setSizeMode(info.mode)}
              >
                {info.label}
              </button>
            ))}
          </div>
        </div>

        <div className="field">
          <div className="field-row">
            <label htmlFor="sidebar-photo-zoom">Thu phóng</label>
            <span className="filter-meta">{`${Math.round(view.zoom * 100)}%`}</span>
          </div>
          <div className="photo-crop-zoom-row">
            <button
              type="button"
              className="btn btn-sm btn-icon"
              aria-label="Thu nhỏ 10%"
              title="Thu nhỏ 10%"
              disabled={view.zoom <= MIN_ZOOM}
              onClick={() => setZoom(view.zoom - BUTTON_STEP)}
            >
              <Minus size={14} aria-hidden="true" />
            </button>
            <input
              id="sidebar-photo-zoom"
              className="photo-crop-slider"
              type="range"
              min={MIN_ZOOM}
              max={MAX_ZOOM}
              step={0.01}
              value={view.zoom}
              onChange={(event) => setZoom(Number(event.target.value))}
            />
            <button
              type="button"
              className="btn btn-sm btn-icon"
              aria-label="Phóng to 10%"
              title="Phóng to 10%"
              disabled={view.zoom >= MAX_ZOOM}
              onClick={() => setZoom(view.zoom + BUTTON_STEP)}
            >
              <Plus size={14} aria-hidden="true" />
            </button>
            <button
              type="button"
              className="btn btn-sm photo-crop-reset"
              title="Đặt lại vị trí và thu phóng"
              onClick={() => setView({ zoom: 1, offsetX: 0, offsetY: 0 })}
            >
              <RotateCcw size={14} aria-hidden="true" />
              Đặt lại
            </button>
          </div>
        </div>

        {error && (
          <div className="error-banner" role="alert">
            {error}
          </div>
        )}

        <div className="photo-crop-actions">
          <button type="button" className="btn" disabled={saving} onClick={cancel}>
            Hủy
          </button>
          <button
            type="button"
            className="btn btn-primary"
            disabled={!layout || saving}
            onClick={() => void save()}
          >
            {saving ? 'Đang lưu...' : 'Lưu ảnh'}
          </button>
        </div>
      </div>
    </dialog>
  );
}
