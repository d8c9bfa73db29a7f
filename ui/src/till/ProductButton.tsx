// One product tile of the grid and of the search results.
import { memo, type CSSProperties, type MouseEventHandler } from 'react';

import { InfoIcon } from '../icons/Icon';
import { money } from '../shared/money';
import type { TillItem } from './catalogue';
import { photoBackground } from './photo';

import './ProductButton.css';

type Look = { className: string; style: CSSProperties | undefined; price: string };

// Worked out once for each item of the catalogue, not on every paint of its tile.
const looks = new WeakMap<TillItem, Look>();

function lookOf(item: TillItem): Look {
  let look = looks.get(item);
  if (!look) {
    // Only a web or inline picture address becomes the background, quoted inside url().
    const style = photoBackground(item.photo);
    look = {
      className: style ? 'product-btn has-photo' : 'product-btn no-photo',
      style,
      price: money(item.price),
    };
    looks.set(item, look);
  }
  return look;
}

// Memoised: a tap or a keystroke redraws only the tiles that change. `onTap` is shared by
// every tile and finds the item from the tile's `data-index`.
export const ProductButton = memo(function ProductButton({
  item,
  index,
  onTap,
}: {
  item: TillItem;
  index: number;
  onTap: MouseEventHandler<HTMLButtonElement>;
}) {
  const look = lookOf(item);
  return (
    <button
      type="button"
      className={look.className}
      style={look.style}
      data-index={index}
      onClick={onTap}
    >
      {item.extra && (
        <span className="product-info-icon">
          <InfoIcon size={16} />
        </span>
      )}
      <span className="product-price">{look.price}</span>
      <span className="product-name">{item.name}</span>
    </button>
  );
});
