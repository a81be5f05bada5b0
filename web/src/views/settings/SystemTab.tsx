// The settings' "system" sub-tab: the application's behaviour switches (saved with the form), the
// software-update box and the entry to the OAuth client dialog.
import type { Dispatch, SetStateAction } from 'react';
import { KeyRound, RefreshCw, SlidersVertical } from 'lucide-react';
import type { AppSettings, AuthStatus } from '../../lib/types';
import { splitReleaseNotes } from '../update/releaseNotes';
import { hasUpdateNotice } from '../update/updaterModel';
import type { UpdaterState } from '../update/useUpdater';
import { SettingsCard, SwitchRow } from './SettingsParts';
import { oauthRowTexts, SYSTEM_SWITCHES, updateCheckDisabled, updateStatusLine, withSetting } from './settingsForm';

export interface SystemTabProps {
  draft: AppSettings;
  onDraftChange: Dispatch<SetStateAction<AppSettings>>;
  auth: AuthStatus;
  updater: UpdaterState;
  onOpenSetup: () => void;
}

export function SystemTab({ draft, onDraftChange, auth, updater, onOpenSetup }: SystemTabProps) {
  const oauth = oauthRowTexts(auth);
  const showNotes = updater.availableVersion !== null && hasUpdateNotice(updater.status);
  return (
    <>
      <SettingsCard title="Hành vi ứng dụng" Icon={SlidersVertical}>
        {SYSTEM_SWITCHES.map((row) => (
          <SwitchRow
            key={row.key}
            title={row.title}
            description={row.description}
            checked={draft[row.key]}
            onChange={(checked) => onDraftChange((current) => withSetting(current, row.key, checked))}
          />
        ))}
      </SettingsCard>

      <SettingsCard title="Cập nhật phần mềm & Google OAuth" Icon={RefreshCw}>
        <div className="settings-update-box">
          <div className="settings-update-text">
            <div className="settings-row-title">Cập nhật phần mềm (v{updater.currentVersion})</div>
            <div className={`field-desc settings-update-status${updater.status === 'error' ? ' is-error' : ''}`}>
              {updateStatusLine(updater)}
            </div>
          </div>
          <div className="settings-update-actions">
            <button
              type="button"
              className="btn btn-sm"
              disabled={updateCheckDisabled(updater.status)}
              onClick={() => void updater.checkForUpdates(true)}
            >
              <RefreshCw size={13} className={updater.status === 'checking' ? 'spin' : undefined} aria-hidden="true" />
              Kiểm tra cập nhật
            </button>
            {updater.status === 'available' && (
              <>
                <button type="button" className="btn btn-sm" onClick={updater.openModal}>
                  Xem chi tiết
                </button>
                <button type="button" className="btn btn-sm btn-primary" onClick={() => void updater.installUpdate()}>
                  Cập nhật ngay
                </button>
              </>
            )}
          </div>
          {showNotes && (
            <ul className="settings-update-notes">
              {splitReleaseNotes(updater.releaseNotes).map((line, index) => (
                <li key={index}>{line}</li>
              ))}
            </ul>
          )}
        </div>

        <div className="settings-oauth-row">
          <div className="settings-update-text">
            <div className="settings-row-title">Kết nối Google OAuth</div>
            <div className="field-desc">{oauth.description}</div>
          </div>
          <button type="button" className="btn btn-sm" onClick={onOpenSetup}>
            <KeyRound size={13} aria-hidden="true" />
            {oauth.button}
          </button>
        </div>
      </SettingsCard>
    </>
  );
}
