// An icon inside a list row or card. Rows re-render with every scroll step of a long list, and a
// lucide icon builds its SVG elements again each time it renders; memoised on the icon and its
// few properties, a row's icons render once and are skipped after.
import { memo } from 'react';
import type { LucideIcon } from 'lucide-react';

export interface RowIconProps {
  icon: LucideIcon;
  size: number;
  className?: string;
}

export const RowIcon = memo(function RowIcon({ icon: Icon, size, className }: RowIconProps) {
  return <Icon size={size} className={className} aria-hidden="true" />;
});
