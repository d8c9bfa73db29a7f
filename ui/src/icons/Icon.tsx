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

export const ClockIcon = makeIcon(
  'clock',
  <>
    <circle cx="12" cy="12" r="9" />
    <path d="M12 7v5l3 2" />
  </>,
);

export const PrinterIcon = makeIcon(
  'printer',
  <>
    <path d="M6 9V3h12v6" />
    <rect x="3" y="9" width="18" height="8" rx="2" />
    <path d="M6 14h12v7H6z" />
    <circle cx="17.5" cy="12" r="0.5" fill="currentColor" />
  </>,
);

export const ReceiptIcon = makeIcon(
  'receipt',
  <>
    <path d="M5 3h14v18l-2.3-1.5L14.3 21 12 19.5 9.7 21l-2.4-1.5L5 21z" />
    <path d="M9 8h6M9 12h6M9 16h3" />
  </>,
);

export const SunIcon = makeIcon(
  'sun',
  <>
    <circle cx="12" cy="12" r="4" />
    <path d="M12 2v2M12 20v2M4.9 4.9l1.4 1.4M17.7 17.7l1.4 1.4M2 12h2M20 12h2M4.9 19.1l1.4-1.4M17.7 6.3l1.4-1.4" />
  </>,
);

export const MoonIcon = makeIcon('moon', <path d="M20 14.5A8 8 0 0 1 9.5 4 8 8 0 1 0 20 14.5z" />);

export const ChevronLeftIcon = makeIcon('chevron-left', <path d="M15 5l-7 7 7 7" />);

export const ChevronRightIcon = makeIcon('chevron-right', <path d="M9 5l7 7-7 7" />);

export const PeopleIcon = makeIcon(
  'people',
  <>
    <circle cx="9" cy="8" r="3.5" />
    <path d="M2.5 20a6.5 6.5 0 0 1 13 0" />
    <path d="M16 4.6a3.5 3.5 0 0 1 0 6.8" />
    <path d="M18 14.2a6.5 6.5 0 0 1 3.5 5.8" />
  </>,
);

export const CloseIcon = makeIcon('close', <path d="M6 6l12 12M18 6L6 18" />);

export const CheckIcon = makeIcon('check', <path d="M5 12.5l4.5 4.5L19 7.5" />);

export const NetworkIcon = makeIcon(
  'network',
  <>
    <rect x="9" y="2" width="6" height="5" rx="1" />
    <rect x="2" y="17" width="6" height="5" rx="1" />
    <rect x="16" y="17" width="6" height="5" rx="1" />
    <path d="M12 7v5M5 17v-5h14v5" />
  </>,
);

export const UsbIcon = makeIcon(
  'usb',
  <>
    <circle cx="12" cy="20" r="2" />
    <path d="M12 18V3" />
    <path d="M9.5 5.5L12 3l2.5 2.5" />
    <path d="M12 14l-5-3V8" />
    <path d="M12 12l5-2.5V7" />
    <circle cx="7" cy="7" r="1" fill="currentColor" />
    <rect x="16" y="5" width="2" height="2" fill="currentColor" />
  </>,
);

export const CreditCardIcon = makeIcon(
  'credit-card',
  <>
    <rect x="2" y="5" width="20" height="14" rx="2" />
    <path d="M2 10h20M6 15h4" />
  </>,
);

// ---- Till view ----

export const ArrowLeftIcon = makeIcon(
  'arrow-left',
  <>
    <path d="M19 12H5" />
    <path d="M12 19l-7-7 7-7" />
  </>,
);

export const HandIcon = makeIcon(
  'hand',
  <>
    <path d="M18 11V6a2 2 0 0 0-4 0v5" />
    <path d="M14 10V4a2 2 0 0 0-4 0v6" />
    <path d="M10 10.5V6a2 2 0 0 0-4 0v8" />
    <path d="M18 8a2 2 0 1 1 4 0v6a8 8 0 0 1-8 8h-2c-2.8 0-4.5-.9-6-2.4l-3.6-3.6a2 2 0 0 1 2.8-2.8L7 15" />
  </>,
);

export const SearchIcon = makeIcon(
  'search',
  <>
    <circle cx="11" cy="11" r="7" />
    <path d="M21 21l-4.3-4.3" />
  </>,
);

export const InfoIcon = makeIcon(
  'info',
  <>
    <circle cx="12" cy="12" r="10" />
    <path d="M12 16v-4" />
    <path d="M12 8h.01" />
  </>,
);

export const WarningIcon = makeIcon(
  'warning',
  <>
    <path d="M10.3 3.9L1.8 18a2 2 0 0 0 1.7 3h17a2 2 0 0 0 1.7-3L13.7 3.9a2 2 0 0 0-3.4 0z" />
    <path d="M12 9v4" />
    <path d="M12 17h.01" />
  </>,
);

export const QuestionIcon = makeIcon(
  'question',
  <>
    <circle cx="12" cy="12" r="9" />
    <path d="M9.5 9.5a2.5 2.5 0 1 1 3.5 2.3c-.6.3-1 .9-1 1.6v.6" />
    <path d="M12 17h.01" />
  </>,
);

export const TrashIcon = makeIcon(
  'trash',
  <>
    <path d="M3 6h18" />
    <path d="M8 6V4a2 2 0 0 1 2-2h4a2 2 0 0 1 2 2v2" />
    <path d="M19 6l-1 14a2 2 0 0 1-2 2H8a2 2 0 0 1-2-2L5 6" />
    <path d="M10 11v6M14 11v6" />
  </>,
);

export const ListIcon = makeIcon(
  'list',
  <>
    <path d="M8 6h13M8 12h13M8 18h13" />
    <path d="M3 6h.01M3 12h.01M3 18h.01" />
  </>,
);

export const LayersIcon = makeIcon(
  'layers',
  <>
    <path d="M12 2L2 7l10 5 10-5z" />
    <path d="M2 17l10 5 10-5" />
    <path d="M2 12l10 5 10-5" />
  </>,
);

export const OpenBookIcon = makeIcon(
  'open-book',
  <>
    <path d="M2 4h6a4 4 0 0 1 4 4v13a3 3 0 0 0-3-3H2z" />
    <path d="M22 4h-6a4 4 0 0 0-4 4v13a3 3 0 0 1 3-3h7z" />
  </>,
);

export const ForkSpoonIcon = makeIcon(
  'fork-spoon',
  <>
    <path d="M4 20L15 9" />
    <path d="M15 9c-1.5-1.5-1.2-4.3.7-6.2 1.9-1.9 4.7-2.2 6.2-.7 1.5 1.5 1.2 4.3-.7 6.2C19.3 10.2 16.5 10.5 15 9z" />
    <path d="M20 20L9 9" />
    <path d="M9 9L4 4" />
    <path d="M7 2L4 5l3 3" />
    <path d="M2 7l3-3" />
  </>,
);

// ---- Payment ----

export const BanknotesIcon = makeIcon(
  'banknotes',
  <>
    <rect x="2" y="6" width="20" height="12" rx="2" />
    <circle cx="12" cy="12" r="2.5" />
    <path d="M6 10v4M18 10v4" />
  </>,
);

export const PiggyBankIcon = makeIcon(
  'piggy-bank',
  <>
    <path d="M19 9.5c-.6-3-3.5-5-7-5-4.1 0-7.5 2.7-7.5 6.5 0 2 1 3.8 2.5 5V19h3v-2h4v2h3v-2.6c1-.6 1.8-1.5 2.3-2.4H21v-4z" />
    <path d="M4.5 10.5C3 10.5 2 9.5 2 8" />
    <path d="M15.5 11h.01" />
    <path d="M10 7.5h3" />
  </>,
);

export const GiftCardIcon = makeIcon(
  'gift-card',
  <>
    <rect x="2" y="5" width="20" height="14" rx="2" />
    <path d="M9 5v14" />
    <path d="M2 12h20" />
    <path d="M9 12c-2-3-4.5-3-4.5-1.2S7 12 9 12c2 0 4.5-1.2 4.5-1.2S11 9 9 12z" />
  </>,
);
