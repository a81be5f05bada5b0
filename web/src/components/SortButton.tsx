// A table's sort header: a button with the column's label and a small triangle, dimmed on the
// inactive columns and, on the active one, highlighted and pointing up for an ascending order and
// down for a descending one. The header cell around it carries the order through `ariaSort`. The
// Drive and local tables share both.
import { Triangle } from 'lucide-react';
import './sortButton.css';

export interface ColumnSort<K extends string> {
  key: K;
  direction: 'ascending' | 'descending';
}

/** The header cell's `aria-sort`: the direction on the active column, none on the others. */
export function ariaSort<K extends string>(sort: ColumnSort<K>, key: K): 'ascending' | 'descending' | undefined {
  return sort.key === key ? sort.direction : undefined;
}

export interface SortButtonProps<K extends string> {
  label: string;
  sortKey: K;
  sort: ColumnSort<K>;
  onSort: (key: K) => void;
}

export function SortButton<K extends string>({ label, sortKey, sort, onSort }: SortButtonProps<K>) {
  const active = sort.key === sortKey;
  const iconClass = ['sort-icon', active && 'is-active', active && sort.direction === 'descending' && 'is-down']
    .filter(Boolean)
    .join(' ');
  return (
    <button type="button" className="sort-btn" onClick={() => onSort(sortKey)}>
      <span className="sort-label">{label}</span>
      <Triangle size={8} className={iconClass} aria-hidden="true" />
    </button>
  );
}
