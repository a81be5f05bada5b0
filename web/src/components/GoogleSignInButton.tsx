// The page's one sign-in button.
export interface GoogleSignInButtonProps {
  loading?: boolean;
  disabled?: boolean;
  size?: 'md' | 'sm';
  label?: string;
  onClick: () => void;
}

export function GoogleSignInButton(_props: GoogleSignInButtonProps) {
  return null;
}
