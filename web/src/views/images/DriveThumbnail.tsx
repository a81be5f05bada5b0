// The media area of a Drive card: the item's thumbnail once the card comes near the viewport,
// a placeholder with the type icon until then, and the type badge. Rendered by the Drive card view,
// which names the sign-in session its items were listed in through `DriveImageSession`.
import { createContext, useContext } from 'react';
import { sessionApi } from '../../lib/api';
import type { DriveFile } from '../../lib/types';
import { CardPreview } from './CardPreview';
import { driveTypeBadge, hasDriveThumbnail } from './itemRules';
import { useCardThumbnail } from './useCardThumbnail';

export interface DriveThumbnailProps {
  file: DriveFile;
}

/** The sign-in session the cards' items belong to; their thumbnails are asked for in it. */
export const DriveImageSession = createContext<string | null>(null);

export function DriveThumbnail({ file }: DriveThumbnailProps) {
  const eligible = hasDriveThumbnail(file);
  const session = useContext(DriveImageSession);
  const thumbnail = useCardThumbnail(`${file.id}\n${file.thumbnailLink ?? ''}`, eligible, (signal) =>
    sessionApi(session).getDriveThumbnail(file, signal),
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
