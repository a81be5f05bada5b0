// Stands in the "drive" and "shared" tabs until the Drive browser arrives. It takes the Drive
// browser's properties, so that `App` already hands over what the browser will use.
import { HardDrive } from 'lucide-react';
import type { DriveFolder } from '../shell/shellModel';

export interface DrivePlaceholderProps {
  mode: 'drive' | 'shared';
  authenticated: boolean;
  accountEmail: string | null;
  authBusy: boolean;
  isActive: boolean;
  onRequireAuth: () => void;
  onCurrentFolderChange?: (folder: DriveFolder) => void;
  onTransfersEnqueued: () => void;
}

export function DrivePlaceholder({ mode }: DrivePlaceholderProps) {
  return (
    <div className={`drive-placeholder is-${mode}`}>
      <HardDrive size={22} aria-hidden="true" />
      <p className="field-desc">Trình duyệt Google Drive đang được chuẩn bị.</p>
    </div>
  );
}
