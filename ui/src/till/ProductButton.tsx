// One product tile of the grid and of the search results.
import { memo } from 'react';

import { InfoIcon } from '../icons/Icon';
import { money } from '../shared/money';
import type { TillItem } from './catalogue';
import { photoBackground } from './photo';

import './ProductButton.css';

// Memoised: a tap or a keystroke redraws only the tiles that change.
export const ProductButton = memo(function ProductButton({
  item,
  onTap,
}: {
  item: TillItem;
  onTap: (item: TillItem) => void;
}) {
  // Only a web or inline picture address becomes the background, quoted inside url().
  const photo = photoBackground(item.photo);
  return (
    <button
      type="button"
      className={photo ? 'product-btn has-photo' : 'product-btn no-photo'}
      style={photo}
      onClick={() => onTap(item)}
    >
      {item.extra && (
        <span className="product-info-icon">
          <InfoIcon size={16} />
        </span>
      )}
      <span className="product-price">{money(item.price)}</span>
      <span className="product-name">{item.name}</span>
    </button>
  );
});
