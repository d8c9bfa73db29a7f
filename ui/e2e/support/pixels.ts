// Pixel comparison of two screenshots of one page, decoded by the browser itself: the largest
// difference of a colour channel, and how many pixels differ by more than 2 levels.
import type { Page } from 'playwright-core';

export type Difference = { most: number; over: number };

export function pixelDifference(page: Page, a: string, b: string): Promise<Difference> {
  return page.evaluate(
    async ([a, b]) => {
      const pixels = async (png: string) => {
        const bytes = Uint8Array.from(atob(png), (c) => c.charCodeAt(0));
        const bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/png' }));
        const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
        const ctx = canvas.getContext('2d')!;
        ctx.drawImage(bitmap, 0, 0);
        return ctx.getImageData(0, 0, bitmap.width, bitmap.height).data;
      };
      const [p, q] = [await pixels(a), await pixels(b)];
      let most = 0;
      let over = 0;
      for (let i = 0; i < p.length; i += 4) {
        const d = Math.max(
          Math.abs(p[i] - q[i]),
          Math.abs(p[i + 1] - q[i + 1]),
          Math.abs(p[i + 2] - q[i + 2]),
        );
        most = Math.max(most, d);
        if (d > 2) over++;
      }
      return { most, over };
    },
    [a, b] as const,
  );
}
