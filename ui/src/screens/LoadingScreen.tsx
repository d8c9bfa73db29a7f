// Full-area loading layer: bouncing food icons, the spinning ring with the logo, the message
// and one quote drawn when the screen appears.
import { useState } from 'react';

import { BurgerDrinkIcon, CoffeeIcon, ForkKnifeIcon, IceCreamIcon, PizzaIcon } from '../icons/Icon';
import { LOADING_QUOTES, quoteIndex } from './quotes';

const TEAL = '#2DD4A8';
const PINK = '#FF4081';

const FOOD_ICONS = [
  { Icon: ForkKnifeIcon, color: TEAL },
  { Icon: PizzaIcon, color: PINK },
  { Icon: BurgerDrinkIcon, color: TEAL },
  { Icon: CoffeeIcon, color: PINK },
  { Icon: IceCreamIcon, color: TEAL },
];

const ANIMATIONS = `
@keyframes spin { from { transform: rotate(0deg); } to { transform: rotate(360deg); } }
@keyframes bounce { 0%, 100% { transform: translateY(0); } 50% { transform: translateY(-10px); } }
`;

export function LoadingScreen({ message }: { message: string }) {
  const [quote] = useState(() => LOADING_QUOTES[quoteIndex(Math.random())]);
  return (
    <div
      data-screen="loading"
      style={{
        position: 'absolute',
        inset: 0,
        background: '#ffffff',
        zIndex: 10,
        display: 'flex',
        flexDirection: 'column',
        alignItems: 'center',
        justifyContent: 'center',
      }}
    >
      <style>{ANIMATIONS}</style>
      <div style={{ display: 'flex', gap: 24, marginBottom: 40 }}>
        {FOOD_ICONS.map(({ Icon, color }, i) => (
          <span
            key={i}
            style={{
              display: 'inline-flex',
              animation: 'bounce 1s ease-in-out infinite',
              animationDelay: `${i * 0.15}s`,
            }}
          >
            <Icon size={32} color={color} />
          </span>
        ))}
      </div>
      <div style={{ position: 'relative', width: 150, height: 150 }}>
        <svg
          viewBox="0 0 100 100"
          width={150}
          height={150}
          style={{ animation: 'spin 1.5s linear infinite' }}
        >
          <circle cx="50" cy="50" r="45" fill="none" stroke="#e0e0e0" strokeWidth="4" />
          <circle
            cx="50"
            cy="50"
            r="45"
            fill="none"
            stroke="#2DD4A8"
            strokeWidth="4"
            strokeLinecap="round"
            strokeDasharray="70 213"
          />
        </svg>
        <img
          src="/TavolerinaVerde.png"
          alt="Tavolerina"
          style={{
            position: 'absolute',
            top: '50%',
            left: '50%',
            width: 100,
            height: 'auto',
            transform: 'translate(-50%, -50%)',
            zIndex: 1,
          }}
        />
      </div>
      <p
        data-role="message"
        style={{ marginTop: 32, fontSize: 16, fontWeight: 500, color: '#333333' }}
      >
        {message}
      </p>
      <p
        data-role="quote"
        style={{ marginTop: 12, fontSize: 14, fontStyle: 'italic', color: '#666666' }}
      >
        {`"${quote}"`}
      </p>
    </div>
  );
}
