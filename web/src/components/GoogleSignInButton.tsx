// The page's one sign-in button (top bar, sign-in banner, sidebar, Drive browser, OAuth dialog):
// Google's "G" mark and a label, white in both themes.
import './googleSignIn.css';

export interface GoogleSignInButtonProps {
  loading?: boolean;
  disabled?: boolean;
  size?: 'md' | 'sm';
  label?: string;
  onClick: () => void;
}

function GoogleMark({ size }: { size: number }) {
  return (
    <svg className="google-mark" width={size} height={size} viewBox="0 0 48 48" aria-hidden="true">
      <path fill="#4285F4" d="M45.1 24.5c0-1.6-.1-3.1-.4-4.5H24v8.5h11.8c-.5 2.7-2.1 5-4.4 6.6v5.5h7.1c4.2-3.9 6.6-9.6 6.6-16.1z" />
      <path fill="#34A853" d="M24 46c5.9 0 10.9-2 14.5-5.4l-7.1-5.5c-2 1.3-4.5 2.1-7.4 2.1-5.7 0-10.5-3.8-12.2-9H4.5v5.7C8.1 41 15.5 46 24 46z" />
      <path fill="#FBBC05" d="M11.8 28.2c-.4-1.3-.7-2.7-.7-4.2s.3-2.9.7-4.2v-5.7H4.5C3 17.1 2 20.4 2 24s1 6.9 2.5 9.9l7.3-5.7z" />
      <path fill="#EA4335" d="M24 10.8c3.2 0 6.1 1.1 8.4 3.3l6.3-6.3C34.9 4.2 29.9 2 24 2 15.5 2 8.1 7 4.5 14.1l7.3 5.7c1.7-5.2 6.5-9 12.2-9z" />
    </svg>
  );
}

export function GoogleSignInButton({
  loading = false,
  disabled = false,
  size = 'md',
  label = 'Đăng nhập với Google',
  onClick,
}: GoogleSignInButtonProps) {
  const small = size === 'sm';
  return (
    <button
      type="button"
      className={small ? 'btn btn-google btn-sm' : 'btn btn-google'}
      disabled={disabled || loading}
      onClick={onClick}
    >
      <GoogleMark size={small ? 15 : 17} />
      <span className="truncate">{loading ? 'Đang mở trình duyệt...' : label}</span>
    </button>
  );
}

export default GoogleSignInButton;
