// The sidebar's account card. Signed in: a trigger that opens the account switcher (switch to,
// remove or add a Google account), the Drive quota and the sign-out button. Signed out: a prompt
// and the sign-in button. The root's handlers do the work; errors are shown by the root.
import { useState } from 'react';
import { Check, ChevronDown, Cloud, LogOut, Plus, X } from 'lucide-react';
import { GoogleSignInButton } from '../../components/GoogleSignInButton';
import type { AuthStatus } from '../../lib/types';
import { accountEmailLine, accountName, avatarLetter, isCurrentAccount, quotaOf } from './account';

export interface AccountCardProps {
  auth: AuthStatus;
  authBusy: boolean;
  onQuickSignIn: () => void;
  onSwitchAccount: (email: string) => void;
  onRemoveAccount: (email: string) => void;
  onSignOut: () => void;
}

export function AccountCard(props: AccountCardProps) {
  const { auth, authBusy } = props;
  const [switcherOpen, setSwitcherOpen] = useState(false);

  if (!auth.authenticated) {
    return (
      <section className="sidebar-account">
        <div className="sidebar-account-row">
          <span className="sidebar-avatar is-empty" aria-hidden="true">
            <Cloud size={17} />
          </span>
          <span className="sidebar-account-text">
            <span className="sidebar-account-name truncate">Chưa đăng nhập Drive</span>
            <span className="sidebar-account-email truncate">
              {auth.configured ? 'Bấm 1 chạm để kết nối Google' : 'Cần thiết lập OAuth 1 lần'}
            </span>
          </span>
        </div>
        <GoogleSignInButton size="sm" loading={authBusy} onClick={props.onQuickSignIn} />
      </section>
    );
  }

  const name = accountName(auth);
  const email = accountEmailLine(auth);
  const quota = quotaOf(auth);

  return (
    <section className="sidebar-account">
      <button
        type="button"
        className={switcherOpen ? 'sidebar-account-trigger is-open' : 'sidebar-account-trigger'}
        title="Bấm để chuyển hoặc thêm tài khoản Google Drive"
        aria-expanded={switcherOpen}
        disabled={authBusy}
        onClick={() => setSwitcherOpen((open) => !open)}
      >
        {auth.userPhoto ? (
          <img
            className="sidebar-avatar"
            src={auth.userPhoto}
            alt={auth.userName || 'Avatar'}
            referrerPolicy="no-referrer"
          />
        ) : (
          <span className="sidebar-avatar" aria-hidden="true">
            {avatarLetter(auth)}
          </span>
        )}
        <span className="sidebar-account-text">
          <span className="sidebar-account-name truncate">{name}</span>
          <span className="sidebar-account-email truncate">{email}</span>
        </span>
        <ChevronDown className="sidebar-account-chevron" size={15} aria-hidden="true" />
      </button>

      {switcherOpen && (
        <div className="sidebar-switcher" role="region" aria-label="Danh sách tài khoản Google">
          {auth.accounts.map((account) => {
            const current = isCurrentAccount(auth, account);
            return (
              <div
                key={account.email}
                className={current ? 'sidebar-switcher-row is-current' : 'sidebar-switcher-row'}
              >
                <button
                  type="button"
                  className="sidebar-switcher-email"
                  title={account.email}
                  aria-current={current ? 'true' : undefined}
                  disabled={authBusy || current}
                  onClick={() => {
                    setSwitcherOpen(false);
                    props.onSwitchAccount(account.email);
                  }}
                >
                  <span className="truncate">{account.email}</span>
                  {current && <Check className="sidebar-switcher-check" size={14} aria-hidden="true" />}
                </button>
                {!current && (
                  <button
                    type="button"
                    className="btn btn-sm btn-icon sidebar-switcher-remove"
                    aria-label={`Gỡ tài khoản ${account.email}`}
                    title="Gỡ khỏi danh sách"
                    disabled={authBusy}
                    onClick={() => props.onRemoveAccount(account.email)}
                  >
                    <X size={13} aria-hidden="true" />
                  </button>
                )}
              </div>
            );
          })}
          <button
            type="button"
            className="btn btn-sm sidebar-switcher-add"
            disabled={authBusy}
            onClick={() => {
              setSwitcherOpen(false);
              props.onQuickSignIn();
            }}
          >
            <Plus size={14} aria-hidden="true" />
            {authBusy ? 'Đang mở trình duyệt...' : 'Thêm tài khoản Google'}
          </button>
        </div>
      )}

      {quota !== null && (
        <div className="sidebar-quota">
          <progress className="sidebar-quota-bar" max={100} value={quota.percent} />
          <div className="sidebar-quota-text">{quota.text}</div>
        </div>
      )}

      <button
        type="button"
        className="btn btn-sm sidebar-signout"
        disabled={authBusy}
        onClick={() => {
          setSwitcherOpen(false);
          props.onSignOut();
        }}
      >
        <LogOut size={14} aria-hidden="true" />
        Đăng xuất
      </button>
    </section>
  );
}
