// The modal dialog in which a publisher or an advanced user chooses the Google OAuth client the
// back end signs in with: import of a client_secret_*.json file, manual entry, return to the
// built-in client, and signing in. `App` owns `open` and the `AuthStatus`; the dialog element
// lives as long as the page, so the two fields keep what was typed across openings.
import { ExternalLink, FileJson, KeyRound, RotateCcw, X } from 'lucide-react';
import { useEffect, useRef, useState, type ChangeEvent, type FormEvent } from 'react';
import { api } from '../lib/api';
import { errorText, openUrl } from '../lib/bridge';
import type { AuthStatus } from '../lib/types';
import { GoogleSignInButton } from './GoogleSignInButton';
import { useLightDismiss } from './useLightDismiss';
import './oauthDialog.css';
import { CLOSED_BY_ANY } from './useModalDialog';

export interface OAuthSetupDialogProps {
  open: boolean;
  auth: AuthStatus;
  onClose: () => void;
  onAuthUpdated: (status: AuthStatus) => void;
}

export const CLOUD_CONSOLE_CREDENTIALS_URL = 'https://console.cloud.google.com/apis/credentials';

function readText(file: File): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result ?? ''));
    reader.onerror = () => reject(reader.error ?? new Error(`Không đọc được tệp ${file.name}`));
    reader.readAsText(file);
  });
}

export function OAuthSetupDialog({ open, auth, onClose, onAuthUpdated }: OAuthSetupDialogProps) {
  const dialogRef = useRef<HTMLDialogElement>(null);
  const clientIdRef = useRef<HTMLInputElement>(null);
  const fileRef = useRef<HTMLInputElement>(null);
  const [clientId, setClientId] = useState('');
  const [clientSecret, setClientSecret] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [success, setSuccess] = useState<string | null>(null);

  useLightDismiss(dialogRef);

  useEffect(() => {
    const dialog = dialogRef.current;
    if (!dialog) return;
    if (open && !dialog.open) {
      setError(null);
      setSuccess(null);
      dialog.showModal();
      clientIdRef.current?.focus();
    } else if (!open && dialog.open) {
      dialog.close();
    }
  }, [open]);

  // Every way of closing (button, Escape, outside press) ends here.
  const onDialogClose = () => {
    if (dialogRef.current) dialogRef.current.returnValue = '';
    onClose();
  };

  const importFile = async (event: ChangeEvent<HTMLInputElement>) => {
    const input = event.currentTarget;
    const file = input.files?.[0];
    if (!file) return;
    setBusy(true);
    setError(null);
    try {
      const text = await readText(file);
      const status = await api.importOAuthJson(text);
      onAuthUpdated(status);
      setSuccess('Đã nhập OAuth Credentials thành công! Bây giờ bấm Đăng nhập với Google để kết nối ngay.');
    } catch (reason) {
      setError(errorText(reason));
    } finally {
      setBusy(false);
      // Choosing the same file again must fire another change.
      input.value = '';
    }
  };

  const save = async (event: FormEvent) => {
    event.preventDefault();
    setBusy(true);
    setError(null);
    setSuccess(null);
    try {
      const status = await api.saveOAuthConfig(clientId, clientSecret);
      onAuthUpdated(status);
      setSuccess('Đã lưu Client ID & Secret. Bây giờ có thể bấm Đăng nhập với Google.');
    } catch (reason) {
      setError(errorText(reason));
    } finally {
      setBusy(false);
    }
  };

  const reset = async () => {
    setBusy(true);
    setError(null);
    try {
      const status = await api.resetOAuthConfig();
      onAuthUpdated(status);
      setSuccess('Đã chuyển về OAuth tích hợp sẵn của Zephlane.');
    } catch (reason) {
      setError(errorText(reason));
    } finally {
      setBusy(false);
    }
  };

  const signIn = async () => {
    setBusy(true);
    setError(null);
    setSuccess('Đang mở trình duyệt... Vui lòng chọn tài khoản và cấp quyền Google Drive.');
    try {
      const status = await api.startOAuthLogin();
      onAuthUpdated(status);
      if (status.authenticated) onClose();
    } catch (reason) {
      setError(errorText(reason));
      setSuccess(null);
    } finally {
      setBusy(false);
    }
  };

  const canSave = !busy && clientId.trim() !== '' && clientSecret.trim() !== '';

  return (
    <dialog
      ref={dialogRef}
      className="oauth-dialog"
      aria-labelledby="oauth-dialog-title"
      onClose={onDialogClose}
      {...CLOSED_BY_ANY}
    >
      <div className="dialog-inner">
        <div className="dialog-header">
          <h2 id="oauth-dialog-title">Cấu hình Google OAuth (Dành cho Nhà phát hành / Nâng cao)</h2>
          <button
            type="button"
            className="btn btn-sm btn-icon"
            aria-label="Đóng hộp thoại"
            onClick={() => dialogRef.current?.close()}
          >
            <X size={15} aria-hidden="true" />
          </button>
        </div>

        {auth.hasBuiltinOauth ? (
          <p className="oauth-explain field-desc">
            Ứng dụng đã tích hợp sẵn OAuth của nhà phát hành. Khách hàng chỉ cần bấm <b>Đăng nhập với Google</b>{' '}
            trực tiếp mà không cần cấu hình gì thêm. Phần bên dưới chỉ dùng nếu bạn muốn ghi đè bằng Client ID riêng.
          </p>
        ) : (
          <p className="oauth-explain field-desc">
            Bản build hiện tại chưa nhúng sẵn <code>ZEPHLANE_GOOGLE_CLIENT_ID</code> trong <code>.env.local</code>. Để
            khách hàng cuối chỉ cần bấm 1 nút <b>Đăng nhập với Google</b> mà không thấy màn hình này, nhà phát hành chỉ
            cần tạo 1 OAuth Desktop Client duy nhất rồi đặt vào <code>.env.local</code> (hoặc GitHub Secrets) trước khi
            build:
          </p>
        )}

        <ol className="oauth-steps">
          <li>
            Mở Google Cloud Console → tạo/chọn dự án → bật <b>Google Drive API</b>.
          </li>
          <li>
            Vào <b>OAuth consent screen / Audience</b> → chọn <b>External</b> → bấm <b>Publish App</b> (hoặc thêm Test
            users khi đang thử nghiệm).
          </li>
          <li>
            Vào <b>Clients / Credentials → Create OAuth client ID</b> → chọn <b>Desktop app</b> → tải file{' '}
            <code>client_secret_*.json</code>.
          </li>
        </ol>

        <div className="oauth-actions">
          <button
            type="button"
            className="btn btn-sm"
            onClick={() => void openUrl(CLOUD_CONSOLE_CREDENTIALS_URL).catch((reason) => setError(errorText(reason)))}
          >
            <ExternalLink size={14} aria-hidden="true" />
            Mở Google Cloud Console
          </button>
          <label className="btn btn-sm oauth-import">
            <FileJson size={14} aria-hidden="true" />
            Nhập nhanh file client_secret_*.json
            <input
              ref={fileRef}
              type="file"
              accept=".json,application/json"
              hidden
              onChange={(event) => void importFile(event)}
            />
          </label>
          {auth.hasBuiltinOauth && auth.usingCustomOauth && (
            <button type="button" className="btn btn-sm" disabled={busy} onClick={() => void reset()}>
              <RotateCcw size={14} aria-hidden="true" />
              Dùng lại OAuth tích hợp sẵn
            </button>
          )}
        </div>

        <form className="oauth-form" onSubmit={(event) => void save(event)}>
          <label className="field" htmlFor="oauth-client-id">
            <span>
              Client ID
              {auth.clientIdPreview ? ` (đang dùng: ${auth.clientIdPreview})` : ''}
            </span>
            <input
              ref={clientIdRef}
              id="oauth-client-id"
              className="text-input"
              type="text"
              autoComplete="off"
              spellCheck={false}
              placeholder="123456789012-abc123def456.apps.googleusercontent.com"
              value={clientId}
              onChange={(event) => setClientId(event.target.value)}
            />
          </label>
          <label className="field" htmlFor="oauth-client-secret">
            <span>Client Secret</span>
            <input
              id="oauth-client-secret"
              className="text-input"
              type="password"
              autoComplete="off"
              placeholder="GOCSPX-..."
              value={clientSecret}
              onChange={(event) => setClientSecret(event.target.value)}
            />
          </label>
          <div className="oauth-submit-row">
            <button type="submit" className="btn btn-primary" disabled={!canSave}>
              <KeyRound size={14} aria-hidden="true" />
              Lưu cấu hình riêng
            </button>
            <GoogleSignInButton loading={busy} disabled={!auth.configured} onClick={() => void signIn()} />
          </div>
        </form>

        {error !== null && (
          <div className="error-banner" role="alert">
            {error}
          </div>
        )}
        {success !== null && (
          <div className="oauth-success" role="status">
            {success}
          </div>
        )}
      </div>
    </dialog>
  );
}

export default OAuthSetupDialog;
