// How many of a table's columns are drawn. Narrow panes hide columns from their stylesheets
// (container queries), and a row that spans the table, such as a loading or empty message, must
// span only those: a span past them makes the table a column of its own. The header row's cells
// are counted again whenever the table's box changes size, which is when a pane crosses a width
// at which columns hide or come back. Used by the Drive and local tables.
import { useLayoutEffect, useState, type RefObject } from 'react';

export function useShownColumns(headRowRef: RefObject<HTMLTableRowElement | null>, columns: number): number {
  const [shown, setShown] = useState(columns);
  useLayoutEffect(() => {
    const row = headRowRef.current;
    if (!row) return;
    const count = () => {
      const drawn = Array.from(row.cells).filter((cell) => getComputedStyle(cell).display !== 'none').length;
      setShown(drawn > 0 ? drawn : columns);
    };
    count();
    if (typeof ResizeObserver !== 'function') return;
    const resized = new ResizeObserver(count);
    resized.observe(row.closest('table') ?? row);
    return () => resized.disconnect();
  }, [headRowRef, columns]);
  return shown;
}
