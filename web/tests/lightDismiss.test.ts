import { fireEvent } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { installLightDismiss } from '../src/components/useLightDismiss';
import { installDialogPlatform } from './dialogPlatform';

beforeAll(installDialogPlatform);

// The dialog's box on screen: 100..300 × 100..200.
function openDialog(): HTMLDialogElement {
  const dialog = document.createElement('dialog');
  document.body.appendChild(dialog);
  dialog.getBoundingClientRect = () => new DOMRect(100, 100, 200, 100);
  dialog.showModal();
  return dialog;
}

const INSIDE = { clientX: 150, clientY: 150 };
const OUTSIDE = { clientX: 20, clientY: 150 };
const BELOW = { clientX: 150, clientY: 260 };

function pressAndRelease(dialog: HTMLDialogElement, press: object, release: object): void {
  fireEvent.pointerDown(dialog, press);
  fireEvent.pointerUp(dialog, release);
}

afterEach(() => {
  document.body.innerHTML = '';
  delete (HTMLDialogElement.prototype as { closedBy?: string }).closedBy;
});

describe('installLightDismiss', () => {
  it.each([
    ['press and release on the backdrop', OUTSIDE, BELOW, false],
    ['press on the backdrop, release inside', OUTSIDE, INSIDE, true],
    ['press inside, release on the backdrop', INSIDE, OUTSIDE, true],
    ['press and release inside', INSIDE, INSIDE, true],
    ['press on the edge of the box counts as inside', { clientX: 100, clientY: 200 }, OUTSIDE, true],
  ])('%s', (_case, press, release, staysOpen) => {
    const dialog = openDialog();
    installLightDismiss(dialog);
    pressAndRelease(dialog, press, release);
    expect(dialog.open).toBe(staysOpen);
  });

  it('a refusing guard keeps the dialog; a callback replaces closing', () => {
    const guarded = openDialog();
    installLightDismiss(guarded, { canClose: () => false });
    pressAndRelease(guarded, OUTSIDE, OUTSIDE);
    expect(guarded.open).toBe(true);

    const onClose = vi.fn();
    const handed = openDialog();
    installLightDismiss(handed, { onClose });
    pressAndRelease(handed, OUTSIDE, OUTSIDE);
    expect(onClose).toHaveBeenCalledOnce();
    expect(handed.open).toBe(true);
  });

  it('removing it, or an engine that honours closedby itself, leaves outside presses alone', () => {
    const removed = openDialog();
    installLightDismiss(removed)();
    pressAndRelease(removed, OUTSIDE, OUTSIDE);
    expect(removed.open).toBe(true);

    (HTMLDialogElement.prototype as { closedBy?: string }).closedBy = 'none';
    const native = openDialog();
    installLightDismiss(native);
    pressAndRelease(native, OUTSIDE, OUTSIDE);
    expect(native.open).toBe(true);
  });
});
