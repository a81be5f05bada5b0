// The settings' "engine" sub-tab: the transfer engine's sliders, the protocol and integrity
// switches, the speed limit and the download folder. Every control writes into the edit copy
// only; the form's save applies it.
import { useState, type Dispatch, type SetStateAction } from 'react';
import { FolderOpen, ShieldCheck, Zap } from 'lucide-react';
import { openDialog } from '../../lib/bridge';
import type { AppSettings } from '../../lib/types';
import { SettingsCard, SwitchRow } from './SettingsParts';
import { ENGINE_SLIDERS, ENGINE_SWITCHES, parseSpeedLimit, withSetting } from './settingsForm';

export interface EngineTabProps {
  draft: AppSettings;
  onDraftChange: Dispatch<SetStateAction<AppSettings>>;
  onError: (text: string) => void;
}

export function EngineTab({ draft, onDraftChange, onError }: EngineTabProps) {
  // The field keeps the user's text (an emptied field stays empty); it shows the stored value
  // again as soon as that no longer matches the text, e.g. after a save elsewhere.
  const [speedText, setSpeedText] = useState(() => String(draft.speedLimitMbps));
  const shownSpeed = parseSpeedLimit(speedText) === draft.speedLimitMbps ? speedText : String(draft.speedLimitMbps);

  const chooseFolder = async () => {
    try {
      const picked = await openDialog({
        directory: true,
        multiple: false,
        defaultPath: draft.downloadDir !== '' ? draft.downloadDir : undefined,
      });
      const path = Array.isArray(picked) ? picked[0] : picked;
      if (typeof path === 'string' && path !== '') {
        onDraftChange((current) => withSetting(current, 'downloadDir', path));
      }
    } catch (reason) {
      onError(String(reason));
    }
  };

  return (
    <>
      <SettingsCard title="Động cơ Tăng tốc Đa luồng" Icon={Zap}>
        {ENGINE_SLIDERS.map((row) => (
          <div key={row.key} className="settings-slider-row">
            <div className="field-row">
              <label htmlFor={row.id}>{row.label}</label>
              <strong className="settings-slider-value">
                {draft[row.key]} {row.unit}
              </strong>
            </div>
            <input
              id={row.id}
              type="range"
              min={row.min}
              max={row.max}
              step={row.step}
              value={draft[row.key]}
              onChange={(event) => {
                const value = Number(event.target.value);
                onDraftChange((current) => withSetting(current, row.key, value));
              }}
            />
            {row.description !== null && <p className="field-desc">{row.description}</p>}
          </div>
        ))}
      </SettingsCard>

      <SettingsCard title="Giao thức, Băng thông & Lưu trữ" Icon={ShieldCheck}>
        {ENGINE_SWITCHES.map((row) => (
          <SwitchRow
            key={row.key}
            title={row.title}
            description={row.description}
            checked={draft[row.key]}
            onChange={(checked) => onDraftChange((current) => withSetting(current, row.key, checked))}
          />
        ))}
        <div className="settings-storage-row">
          <div className="field">
            <label htmlFor="s-speed-limit">Giới hạn tốc độ (MB/s)</label>
            <input
              id="s-speed-limit"
              className="text-input"
              type="number"
              min={0}
              step={1}
              placeholder="0 = Không giới hạn"
              value={shownSpeed}
              onChange={(event) => {
                const text = event.target.value;
                setSpeedText(text);
                onDraftChange((current) => withSetting(current, 'speedLimitMbps', parseSpeedLimit(text)));
              }}
            />
          </div>
          <div className="field">
            <label htmlFor="s-dl-dir">Thư mục lưu Download</label>
            <div className="settings-folder-row">
              <input
                id="s-dl-dir"
                className="text-input"
                type="text"
                value={draft.downloadDir}
                onChange={(event) => {
                  const text = event.target.value;
                  onDraftChange((current) => withSetting(current, 'downloadDir', text));
                }}
              />
              <button type="button" className="btn" onClick={() => void chooseFolder()}>
                <FolderOpen size={15} aria-hidden="true" />
                Chọn
              </button>
            </div>
          </div>
        </div>
      </SettingsCard>
    </>
  );
}
