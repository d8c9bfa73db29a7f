// A button styled on the element itself, with the extra style it takes under the pointer.
import { useState, type ButtonHTMLAttributes, type CSSProperties } from 'react';

type HoverButtonProps = ButtonHTMLAttributes<HTMLButtonElement> & {
  style: CSSProperties;
  hoverStyle: CSSProperties;
};

export function HoverButton({
  style,
  hoverStyle,
  onMouseEnter,
  onMouseLeave,
  ...rest
}: HoverButtonProps) {
  const [hover, setHover] = useState(false);
  return (
    <button
      type="button"
      {...rest}
      style={hover ? { ...style, ...hoverStyle } : style}
      onMouseEnter={(e) => {
        setHover(true);
        onMouseEnter?.(e);
      }}
      onMouseLeave={(e) => {
        setHover(false);
        onMouseLeave?.(e);
      }}
    />
  );
}
