// The media area of a local card: the image reduced in the page once the card comes near the
// viewport, a placeholder with the type icon until then, and the type badge. Rendered by the
// local pane's card view.
import { getLocalImageThumbnail } from '../../lib/imageLoaders';
import type { LocalEntry } from '../../lib/types';
import { CardPreview } from './CardPreview';
import { isLocalPreviewable, localTypeBadge } from './itemRules';
import { useCardThumbnail } from './useCardThumbnail';

export interface LocalThumbnailProps {
  entry: LocalEntry;
}

export function LocalThumbnail({ entry }: LocalThumbnailProps) {
  // A lossy entry's path would load another file's image, or none.
  const eligible = isLocalPreviewable(entry) && !entry.lossy;
  const thumbnail = useCardThumbnail(entry.path, eligible, (signal) => getLocalImageThumbnail(entry.path, signal));
  return (
    <CardPreview
      thumbnail={thumbnail}
      badge={localTypeBadge(entry)}
      eligible={eligible}
      image={(dataUrl) =>
        eligible ? (
          <img
            className="drive-card-img"
            src={dataUrl}
            alt={entry.name}
            draggable={false}
            loading="lazy"
            decoding="async"
            onError={thumbnail.onImageError}
          />
        ) : null
      }
    />
  );
}
