// A box whose stylesheet's shadow shows as a picture drawn once (shadowPicture.ts): the
// element, its classes and, once the picture is known, the class and properties that show it.
import type { ReactNode } from 'react';

import { shadowPictureStyle, useShadowPicture } from './shadowPicture';

export function ShadowPictureBox({
  as: Box = 'div',
  kind,
  className,
  children,
}: {
  as?: 'div' | 'header';
  // The box's kind and theme: each kind is read from the stylesheet once.
  kind: string;
  className: string;
  children: ReactNode;
}) {
  const [ref, picture] = useShadowPicture<HTMLElement>(kind);
  return (
    <Box
      ref={ref}
      className={picture ? `${className} shadow-picture` : className}
      style={picture ? shadowPictureStyle(picture) : undefined}
    >
      {children}
    </Box>
  );
}
