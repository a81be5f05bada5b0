// The OAuth client dialog against the fake native shell: what it offers for each sign-in status,
// the file import, and a sign-in that does not complete.
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { OAuthSetupDialog } from '../src/components/OAuthSetupDialog';
import type { AuthStatus } from '../src/lib/types';
import { installDialogPlatform } from './dialogPlatform';
import { installNativeShell, type NativeShell } from './nativeShell';
import { authStatus } from './records';


let shell: NativeShell | null = null;
const settle = () => act(() => new Promise<void>((resolve) => setTimeout(resolve, 0)));

beforeAll(installDialogPlatform);
afterEach(() => {
  cleanup();
  shell?.uninstall();
  shell = null;
});

function renderDialog(auth: AuthStatus) {
  const onClose = vi.fn();
  const onAuthUpdated = vi.fn();
  const view = render(<OAuthSetupDialog open auth={auth} onClose={onClose} onAuthUpdated={onAuthUpdated} />);
  return { ...view, onClose, onAuthUpdated };
}

const signInButton = () => screen.getByRole('button', { name: 'Đăng nhập với Google' }) as HTMLButtonElement;
const resetButton = () => screen.queryByRole('button', { name: 'Dùng lại OAuth tích hợp sẵn' });

describe('OAuthSetupDialog', () => {
  it.each([
    ['built-in client only', authStatus({}), 'Ứng dụng đã tích hợp sẵn OAuth', false, false],
    ['no client at all', authStatus({ configured: false, hasBuiltinOauth: false }), 'Bản build hiện tại chưa nhúng sẵn', false, true],
    ['custom over built-in', authStatus({ usingCustomOauth: true, clientIdPreview: '1234…com' }), 'Ứng dụng đã tích hợp sẵn OAuth', true, false],
  ])('%s', (_case, auth, explanation, offersReset, signInDisabled) => {
    const { container } = renderDialog(auth);
    expect(container.querySelector('dialog')!.open).toBe(true);
    expect(container.querySelector('.oauth-explain')!.textContent!.startsWith(explanation)).toBe(true);
    expect(resetButton() !== null).toBe(offersReset);
    expect(signInButton().disabled).toBe(signInDisabled);
    expect(document.activeElement?.id).toBe('oauth-client-id');
  });

  it('keeps saving disabled while a field holds only spaces', () => {
    renderDialog(authStatus({}));
    const save = screen.getByRole('button', { name: 'Lưu cấu hình riêng' }) as HTMLButtonElement;
    fireEvent.change(screen.getByLabelText(/Client ID/), { target: { value: '123-abc.apps.googleusercontent.com' } });
    fireEvent.change(screen.getByLabelText('Client Secret'), { target: { value: '   ' } });
    expect(save.disabled).toBe(true);
    fireEvent.change(screen.getByLabelText('Client Secret'), { target: { value: ' GOCSPX-x ' } });
    expect(save.disabled).toBe(false);
  });

  const REFUSED = 'Dữ liệu đầu vào không hợp lệ: File JSON không đúng định dạng Google Cloud OAuth Desktop Credentials.';
  const SUCCESS = 'Đã nhập OAuth Credentials thành công! Bây giờ bấm Đăng nhập với Google để kết nối ngay.';

  // The input is emptied either way, so that choosing the same file again is a new change.
  it.each([
    ['accepted', { ok: authStatus({ usingCustomOauth: true }) }, 'status', SUCCESS, [true]],
    ['refused', { error: REFUSED }, 'alert', REFUSED, []],
  ] as const)('an %s import sends the file text and empties the input', async (_case, reply, role, text, updates) => {
    shell = installNativeShell(({ cmd }) => (cmd === 'import_oauth_json' ? reply : { ok: null }));
    const { container, onAuthUpdated } = renderDialog(authStatus({}));
    const input = container.querySelector<HTMLInputElement>('input[type=file]')!;
    const file = new File(['{"installed":{}}'], 'client_secret_1.json', { type: 'application/json' });

    fireEvent.change(input, { target: { files: [file] } });
    // Reading the file takes its own turn of the event loop.
    const shown = await screen.findByRole(role);
    expect(shell.commands.filter((c) => c.cmd === 'import_oauth_json').map((c) => c.args)).toEqual([
      { jsonContent: '{"installed":{}}' },
    ]);
    expect(shown.textContent).toBe(text);
    expect(onAuthUpdated.mock.calls.map(([status]) => (status as AuthStatus).usingCustomOauth)).toEqual(updates);
    expect(input.value).toBe('');
  });

  it('stays open with the browser message when the sign-in ends signed out; closes when signed in', async () => {
    let authenticated = false;
    shell = installNativeShell(({ cmd }) =>
      cmd === 'start_oauth_login' ? { ok: authStatus({ authenticated }) } : { ok: null },
    );
    const { onClose } = renderDialog(authStatus({}));
    fireEvent.click(signInButton());
    await settle();
    expect(onClose).not.toHaveBeenCalled();
    expect(screen.getByRole('status').textContent).toBe(
      'Đang mở trình duyệt... Vui lòng chọn tài khoản và cấp quyền Google Drive.',
    );

    authenticated = true;
    fireEvent.click(signInButton());
    await settle();
    expect(onClose).toHaveBeenCalled();
  });
});
