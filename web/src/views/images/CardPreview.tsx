// The media area both card thumbnails draw: the image when ready, otherwise a placeholder with
// the type icon (and a shimmer while loading), and the type badge in every state.
import type { ReactNode } from 'react';
import { typeIcon, type CardBadge } from './itemRules';
import type { CardThumbnail } from './useCardThumbnail';
import './images.css';

export interface CardPreviewProps {
  thumbnail: CardThumbnail;
  badge: CardBadge;
  eligible: boolean;
  /** The image element for the data URL once ready; null keeps the placeholder. */
  image: (dataUrl: string) => ReactNode;
}

export function CardPreview({ thumbnail, badge, eligible, image }: CardPreviewProps) {
  const { Icon, size } = typeIcon(badge.tone);
  const shown = thumbnail.status === 'ready' && thumbnail.dataUrl !== null ? image(thumbnail.dataUrl) : null;
  return (
    <div ref={thumbnail.ref} className={`drive-card-preview tone-${badge.tone}`}>
      {shown ?? (
        <div className="drive-card-placeholder">
          {eligible && thumbnail.status === 'loading' && <div className="thumb-skeleton" aria-hidden="true" />}
          <Icon className="drive-card-type-icon" size={size} aria-hidden="true" />
        </div>
      )}
      <span className={`drive-card-badge tone-${badge.tone}`}>{badge.label}</span>
    </div>
  );
}
