// The media area of a Drive card: the item's thumbnail once the card comes near the viewport,
// a placeholder with the type icon until then, and the type badge. Rendered by the Drive card view.
import { getDriveThumbnail } from '../../lib/imageLoaders';
import type { DriveFile } from '../../lib/types';
import { CardPreview } from './CardPreview';
import { driveTypeBadge, hasDriveThumbnail } from './itemRules';
import { useCardThumbnail } from './useCardThumbnail';

export interface DriveThumbnailProps {
  file: DriveFile;
}

export function DriveThumbnail({ file }: DriveThumbnailProps) {
  const eligible = hasDriveThumbnail(file);
  const thumbnail = useCardThumbnail(`${file.id}\n${file.thumbnailLink ?? ''}`, eligible, (signal) =>
    getDriveThumbnail(file, signal),
  );
  return (
    <CardPreview
      thumbnail={thumbnail}
      badge={driveTypeBadge(file)}
      eligible={eligible}
      image={(dataUrl) => (
        <img
          className="drive-card-img"
          src={dataUrl}
          alt={file.name}
          draggable={false}
          onError={thumbnail.onImageError}
        />
      )}
    />
  );
}
