// The product tiles of a section or of the search results. Only the rows in or near the view
// are in the page, so a keystroke that finds 1,700 products paints as little as one that
// finds 20. The stylesheet's grid decides the columns; the rows follow its track count.
import { useVirtualizer } from '@tanstack/react-virtual';
import {
  useCallback,
  useLayoutEffect,
  useRef,
  useState,
  type CSSProperties,
  type MouseEvent,
} from 'react';

import type { TillItem } from './catalogue';
import { ProductButton } from './ProductButton';
import { shadowPictureStyle, useShadowPicture } from './shadowPicture';
import type { Theme } from './tillPrefs';

// A tile's least height: the estimate until a row has been measured.
const ROW_ESTIMATE = 120;

type Layout = { columns: number; gap: number; margin: number };
type Size = { width: number; height: number };

// The last layout and scrolling area seen, so that a grid shown again renders its rows in its
// first pass: with no area known the virtualizer renders none until it has measured one, and
// the till's first frame with products then waits for a second pass and a second layout.
let known: { layout: Layout; area: Size } = {
  layout: { columns: 4, gap: 12, margin: 0 },
  area: { width: 0, height: 0 },
};

// The grid's resolved tracks, its row gap and where it starts inside the scrolling area.
function readLayout(grid: HTMLElement, scroller: HTMLElement): Layout {
  const style = getComputedStyle(grid);
  const tracks = style.gridTemplateColumns.split(' ').filter((t) => t !== '' && t !== 'none');
  const columns = Math.max(1, tracks.length);
  const gap = Number.parseFloat(style.rowGap) || 0;
  const margin =
    grid.getBoundingClientRect().top - scroller.getBoundingClientRect().top + scroller.scrollTop;
  return { columns, gap, margin: Math.round(margin) };
}

export function ProductGrid({
  items,
  className,
  scroller,
  onProduct,
  theme,
}: {
  items: TillItem[];
  className?: string;
  // The till's theme, which gives the tiles' shadow.
  theme: Theme;
  // The element that scrolls the grid (it holds the search box and tabs above it too).
  scroller: HTMLElement | null;
  onProduct: (item: TillItem) => void;
}) {
  const gridRef = useRef<HTMLDivElement | null>(null);
  const [layout, setLayout] = useState<Layout>(known.layout);
  const { columns, gap, margin } = layout;
  // The tiles' shadow, from the corner and shadow the grid's stylesheet gives them.
  const [pictureRef, shadow] = useShadowPicture<HTMLDivElement>(
    `product-tile ${theme}`,
    '--tile-shadow',
    '--tile-radius',
  );
  const setGrid = useCallback(
    (grid: HTMLDivElement | null) => {
      gridRef.current = grid;
      pictureRef(grid);
    },
    [pictureRef],
  );

  // Before the first paint and on every change of size: a wider area takes more columns, and
  // a wrapped row of menu tabs moves the grid down.
  useLayoutEffect(() => {
    const grid = gridRef.current;
    const area = scroller;
    if (!grid || !area) return;
    const update = () => {
      const next = readLayout(grid, area);
      known = { layout: next, area: { width: area.clientWidth, height: area.clientHeight } };
      setLayout((prev) =>
        prev.columns === next.columns && prev.gap === next.gap && prev.margin === next.margin
          ? prev
          : next,
      );
    };
    update();
    const observer = new ResizeObserver(update);
    observer.observe(grid);
    observer.observe(area);
    return () => observer.disconnect();
  }, [scroller]);

  const rows = Math.ceil(items.length / columns);
  const virtualizer = useVirtualizer({
    count: rows,
    getScrollElement: () => scroller,
    estimateSize: () => ROW_ESTIMATE,
    initialRect: known.area,
    gap,
    overscan: 2,
    scrollMargin: margin,
  });

  // One handler for every tile: the tile says its place in the list.
  const tap = useCallback(
    (event: MouseEvent<HTMLButtonElement>) => {
      const item = items[Number(event.currentTarget.dataset.index)];
      if (item) onProduct(item);
    },
    [items, onProduct],
  );

  const classes = ['products-grid', 'virtual-grid'];
  if (shadow) classes.push('shared-shadow');
  if (className) classes.push(className);
  const style: CSSProperties = {
    height: virtualizer.getTotalSize(),
    ...(shadow ? shadowPictureStyle(shadow) : {}),
  };

  return (
    <div ref={setGrid} className={classes.join(' ')} style={style}>
      {virtualizer.getVirtualItems().map((row) => {
        const first = row.index * columns;
        return (
          <div
            key={row.key}
            ref={virtualizer.measureElement}
            data-index={row.index}
            className="products-grid-row"
            style={{ transform: `translateY(${row.start - margin}px)` }}
          >
            {items.slice(first, first + columns).map((item, j) => (
              <ProductButton
                key={`${item.id}-${first + j}`}
                item={item}
                index={first + j}
                onTap={tap}
              />
            ))}
          </div>
        );
      })}
    </div>
  );
}
