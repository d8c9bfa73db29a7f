// Single-colour glyphs on a 24 by 24 grid, drawn in the current text colour.
import type { CSSProperties, ReactNode } from 'react';

type IconProps = { size?: number; color?: string; style?: CSSProperties; className?: string };

function makeIcon(name: string, body: ReactNode) {
  function IconComponent({ size, color, style, className }: IconProps) {
    const dimension = size === undefined ? '1em' : size;
    return (
      <svg
        className={className}
        data-icon={name}
        width={dimension}
        height={dimension}
        viewBox="0 0 24 24"
        fill="none"
        stroke="currentColor"
        strokeWidth={2}
        strokeLinecap="round"
        strokeLinejoin="round"
        style={{ color, flexShrink: 0, ...style }}
        aria-hidden="true"
      >
        {body}
      </svg>
    );
  }
  IconComponent.displayName = name;
  return IconComponent;
}

export const RefreshIcon = makeIcon(
  'refresh',
  <>
    <path d="M20 11a8 8 0 1 0-2.3 5.7" />
    <path d="M20 4v7h-7" />
  </>,
);

export const HandheldIcon = makeIcon(
  'handheld',
  <>
    <rect x="6" y="2" width="12" height="20" rx="2" />
    <path d="M11 18h2" />
  </>,
);

export const WifiIcon = makeIcon(
  'wifi',
  <>
    <path d="M2 8.5a15 15 0 0 1 20 0" />
    <path d="M5 12a10 10 0 0 1 14 0" />
    <path d="M8.5 15.5a5 5 0 0 1 7 0" />
    <circle cx="12" cy="19" r="1" fill="currentColor" />
  </>,
);

export const WifiOffIcon = makeIcon(
  'wifi-off',
  <>
    <path d="M2 8.5a15 15 0 0 1 6-3.3" />
    <path d="M13 4.1a15 15 0 0 1 9 4.4" />
    <path d="M5 12a10 10 0 0 1 4-2.3" />
    <path d="M15.5 10.2A10 10 0 0 1 19 12" />
    <path d="M8.5 15.5a5 5 0 0 1 7 0" />
    <circle cx="12" cy="19" r="1" fill="currentColor" />
    <path d="M3 3l18 18" />
  </>,
);

export const CloudIcon = makeIcon(
  'cloud',
  <path d="M7 19h10a4.5 4.5 0 0 0 .6-8.96A6 6 0 0 0 6.1 9.5 4.75 4.75 0 0 0 7 19z" />,
);

export const ForkKnifeIcon = makeIcon(
  'fork-knife',
  <>
    <path d="M6 2v7a2 2 0 0 0 2 2h0a2 2 0 0 0 2-2V2" />
    <path d="M8 11v11" />
    <path d="M8 2v5" />
    <path d="M18 22V2c-2.2 0-4 2.7-4 6v5h4" />
  </>,
);

export const PizzaIcon = makeIcon(
  'pizza',
  <>
    <path d="M3 6c5.8-3 12.2-3 18 0L12 22z" />
    <path d="M4.6 9.2c4.7-2.1 10.1-2.1 14.8 0" />
    <circle cx="10" cy="12" r="1" fill="currentColor" />
    <circle cx="14" cy="15" r="1" fill="currentColor" />
  </>,
);

export const BurgerDrinkIcon = makeIcon(
  'burger-drink',
  <>
    <path d="M2 13a6 5 0 0 1 12 0z" />
    <path d="M2 16h12" />
    <path d="M3 19h10a1 1 0 0 0 1-1v-0H2v0a1 1 0 0 0 1 1z" />
    <path d="M16 8h6l-1 13h-4z" />
    <path d="M19 8l1-5h2" />
  </>,
);

export const CoffeeIcon = makeIcon(
  'coffee',
  <>
    <path d="M4 9h13v6a5 5 0 0 1-5 5H9a5 5 0 0 1-5-5z" />
    <path d="M17 11h1.5a2.5 2.5 0 0 1 0 5H17" />
    <path d="M8 2.5v3M12 2.5v3" />
  </>,
);

export const IceCreamIcon = makeIcon(
  'ice-cream',
  <>
    <path d="M7 11l5 11 5-11" />
    <path d="M6 11a6 6 0 1 1 12 0z" />
  </>,
);
