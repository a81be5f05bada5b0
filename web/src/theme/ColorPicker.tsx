// The two-dimensional colour chooser for the custom background and accent colours: a
// saturation/value pad, a hue bar, twelve quick swatches and a hex field with a contrast hint.
// Used by the palette popover and the settings view; `onChange` receives valid lower-case colours.
//
// The picker keeps its own hue/saturation/value, so that dragging through grey or black (where
// the hex colour no longer carries a hue) does not lose the hue.
import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent, type PointerEvent } from 'react';
import { contrastPillText, hexToHsv, hsvToHex, type ColorPickerMode, type Hsv } from './color';
import {
  barPointToHue,
  hexTextOnBlur,
  isSwatchPressed,
  padPointToSv,
  padValueText,
  pickerShownColor,
  QUICK_SWATCHES,
  readTypedHex,
  stepHue,
  stepPad,
} from './picker';
import './colorPicker.css';

export interface ColorPickerProps {
  value: string;
  /** Called with a valid colour in lower case. */
  onChange: (color: string) => void;
  mode: ColorPickerMode;
  label?: string;
}

/** Pointer tracking shared by the pad and the hue bar: press captures, moves follow, release ends. */
function usePointerDrag(onPoint: (event: PointerEvent<HTMLDivElement>, box: DOMRect) => void) {
  const dragging = useRef(false);
  const point = (event: PointerEvent<HTMLDivElement>) => onPoint(event, event.currentTarget.getBoundingClientRect());
  const end = (event: PointerEvent<HTMLDivElement>) => {
    if (!dragging.current) return;
    dragging.current = false;
    if (event.currentTarget.hasPointerCapture?.(event.pointerId)) {
      event.currentTarget.releasePointerCapture(event.pointerId);
    }
  };
  return {
    onPointerDown: (event: PointerEvent<HTMLDivElement>) => {
      if (event.button !== 0) return;
      dragging.current = true;
      event.currentTarget.setPointerCapture?.(event.pointerId);
      point(event);
    },
    onPointerMove: (event: PointerEvent<HTMLDivElement>) => {
      if (dragging.current) point(event);
    },
    onPointerUp: end,
    onPointerCancel: end,
  };
}

export function ColorPicker({ value, onChange, mode, label }: ColorPickerProps) {
  const shown = pickerShownColor(value);
  const [hsv, setHsv] = useState<Hsv>(() => hexToHsv(shown));
  const [hexText, setHexText] = useState(shown);
  const lastEmitted = useRef<string | null>(null);
  const seenValue = useRef(shown);
  const hexInput = useRef<HTMLInputElement>(null);
  const pendingCaret = useRef<number | null>(null);

  useEffect(() => {
    if (seenValue.current === shown) return;
    seenValue.current = shown;
    setHexText(shown);
    // Our own emission coming back keeps the hue the user was on.
    if (shown !== lastEmitted.current) setHsv(hexToHsv(shown));
  }, [shown]);

  // The field shows upper case; keep the caret where the user typed rather than at the end.
  useLayoutEffect(() => {
    const caret = pendingCaret.current;
    pendingCaret.current = null;
    if (caret !== null && hexInput.current && document.activeElement === hexInput.current) {
      hexInput.current.setSelectionRange(caret, caret);
    }
  });

  const emit = (color: string, next: Hsv) => {
    setHsv(next);
    lastEmitted.current = color;
    setHexText(color);
    onChange(color);
  };
  const emitHsv = (next: Hsv) => emit(hsvToHex(next.h, next.s, next.v), next);
  const emitColor = (color: string) => emit(color, hexToHsv(color));

  const padDrag = usePointerDrag((event, box) => {
    emitHsv({ ...hsv, ...padPointToSv(event.clientX, event.clientY, box) });
  });
  const hueDrag = usePointerDrag((event, box) => {
    emitHsv({ ...hsv, h: barPointToHue(event.clientX, box) });
  });

  const onPadKey = (event: KeyboardEvent<HTMLDivElement>) => {
    const next = stepPad(hsv, event.key, event.shiftKey);
    if (!next) return;
    event.preventDefault();
    emitHsv(next);
  };
  const onHueKey = (event: KeyboardEvent<HTMLDivElement>) => {
    const h = stepHue(hsv.h, event.key, event.shiftKey);
    if (h === null) return;
    event.preventDefault();
    emitHsv({ ...hsv, h });
  };

  const onHexInput = (raw: string, caret: number | null) => {
    const typed = readTypedHex(raw);
    pendingCaret.current = caret === null ? null : caret + (typed.text.length - raw.length);
    setHexText(typed.text);
    if (typed.color !== null) emitColor(typed.color);
  };

  return (
    <div className={`color-picker is-${mode}`}>
      {label && <div className="color-picker-label">{label}</div>}
      <div
        className="color-picker-pad"
        role="slider"
        tabIndex={0}
        aria-label="Chọn độ bão hòa và độ sáng màu"
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={Math.round(hsv.s * 100)}
        aria-valuetext={padValueText(hsv.s, hsv.v)}
        style={{ backgroundColor: `hsl(${hsv.h}, 100%, 50%)` }}
        onKeyDown={onPadKey}
        {...padDrag}
      >
        <span
          className="color-picker-pad-thumb"
          style={{ left: `${hsv.s * 100}%`, top: `${(1 - hsv.v) * 100}%`, backgroundColor: shown }}
          aria-hidden="true"
        />
      </div>
      <div
        className="color-picker-hue"
        role="slider"
        tabIndex={0}
        aria-label="Thanh sắc độ màu (Hue)"
        aria-valuemin={0}
        aria-valuemax={360}
        aria-valuenow={Math.round(hsv.h)}
        onKeyDown={onHueKey}
        {...hueDrag}
      >
        <span className="color-picker-hue-thumb" style={{ left: `${(hsv.h / 360) * 100}%` }} aria-hidden="true" />
      </div>
      <div className="color-picker-swatches" role="group" aria-label="Mẫu màu nhanh">
        {QUICK_SWATCHES[mode].map((swatch) => (
          <button
            key={swatch}
            type="button"
            className="color-picker-swatch"
            title={swatch}
            aria-label={`Chọn màu ${swatch}`}
            aria-pressed={isSwatchPressed(swatch, shown)}
            style={{ backgroundColor: swatch }}
            onClick={() => emitColor(swatch.toLowerCase())}
          />
        ))}
      </div>
      <div className="color-picker-hex-row">
        <span className="color-picker-preview" style={{ backgroundColor: shown }} aria-hidden="true" />
        <input
          ref={hexInput}
          className="text-input color-picker-hex"
          type="text"
          aria-label="Nhập mã màu HEX"
          maxLength={7}
          spellCheck={false}
          autoComplete="off"
          value={hexText.toUpperCase()}
          onChange={(event) => onHexInput(event.target.value, event.target.selectionStart)}
          onBlur={() => setHexText(hexTextOnBlur(hexText, shown))}
        />
        <span className="color-picker-contrast">{contrastPillText(shown, mode)}</span>
      </div>
    </div>
  );
}
