// A product photo as a button background: only web and inline picture addresses, written as
// a quoted CSS string so that no character of the address can end the value.
import type { CSSProperties } from 'react';

const ALLOWED = /^(https?:|data:image\/)/i;

// CSS string escaping: the backslash and the quote get a backslash, and characters that may
// not stand in a string (line breaks, other controls) become hex escapes ending in a blank.
export function cssString(text: string): string {
  let out = '"';
  for (const ch of text) {
    const code = ch.codePointAt(0) ?? 0;
    if (ch === '"' || ch === '\\') out += '\\' + ch;
    else if (code < 0x20 || code === 0x7f) out += '\\' + code.toString(16) + ' ';
    else out += ch;
  }
  return out + '"';
}

export function photoBackground(photo: string | undefined): CSSProperties | undefined {
  if (photo === undefined || !ALLOWED.test(photo)) return undefined;
  return { backgroundImage: `url(${cssString(photo)})` };
}
