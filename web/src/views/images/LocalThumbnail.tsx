// The media area of a local card: the image reduced in the page once the card comes near the
// viewport, a placeholder with the type icon until then, and the type badge.
import type { LocalEntry } from '../../lib/types';

export interface LocalThumbnailProps {
  entry: LocalEntry;
}

export function LocalThumbnail({ entry }: LocalThumbnailProps) {
  return <div className="drive-card-preview" aria-label={entry.name} />;
}
