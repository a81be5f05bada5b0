// Building blocks shared by the settings cards: the card frame with its icon title and the
// switch row (one clickable label with a title, a description and a check box).
import type { ReactNode } from 'react';
import type { LucideIcon } from 'lucide-react';

export interface SettingsCardProps {
  title: string;
  Icon?: LucideIcon;
  /** Buttons at the right of the title. */
  actions?: ReactNode;
  className?: string;
  children: ReactNode;
}

export function SettingsCard(props: SettingsCardProps) {
  const { title, Icon, actions, className, children } = props;
  return (
    <section className={className ? `settings-card ${className}` : 'settings-card'}>
      <div className="settings-card-head">
        <h2 className="settings-card-title">
          {Icon && <Icon size={17} aria-hidden="true" />}
          <span>{title}</span>
        </h2>
        {actions}
      </div>
      {children}
    </section>
  );
}

export interface SwitchRowProps {
  title: string;
  description: string;
  checked: boolean;
  onChange: (checked: boolean) => void;
}

export function SwitchRow(props: SwitchRowProps) {
  return (
    <label className="settings-switch-row">
      <span className="settings-switch-text">
        <span className="settings-switch-title">{props.title}</span>
        <span className="field-desc">{props.description}</span>
      </span>
      <input
        type="checkbox"
        className="settings-switch"
        checked={props.checked}
        onChange={(event) => props.onChange(event.target.checked)}
      />
    </label>
  );
}
