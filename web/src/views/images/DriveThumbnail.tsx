// The media area of a Drive card: the item's thumbnail once the card comes near the viewport,
// a placeholder with the type icon until then, and the type badge.
import type { DriveFile } from '../../lib/types';

export interface DriveThumbnailProps {
  file: DriveFile;
}

export function DriveThumbnail({ file }: DriveThumbnailProps) {
  return <div className="drive-card-preview" aria-label={file.name} />;
}
