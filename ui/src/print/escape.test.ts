import { afterEach, describe, expect, it, vi } from 'vitest';

import { escapeSpecialChars } from './escape';

afterEach(() => vi.restoreAllMocks());

describe('escapeSpecialChars', () => {
  const emoji300 = '😀'.repeat(300);
  it.each<[string, unknown, string]>([
    ['null', null, ''],
    ['undefined', undefined, ''],
    ['empty text', '', ''],
    ['zero', 0, '0'],
    ['a fraction', 12.5, '12.5'],
    ['false', false, 'false'],
    ['accents', 'Café con leche', 'Cafe con leche'],
    ['grave and circumflex', 'Crème brûlée', 'Creme brulee'],
    ['ñ', 'Niño', 'Nino'],
    ['Ñ', 'Ñoquis', 'Noquis'],
    ['ç and í', 'Açaí', 'Acai'],
    ['an emoji, then the trailing space', 'Pizza 🍕', 'Pizza'],
    ['an emoji between spaces', 'Caña ☕ doble', 'Cana  doble'],
    ['a tab', 'Tab\there', 'Tabhere'],
    ['the euro sign', '5€', '5'],
    ['ß', 'ß', ''],
    ['æ', 'æ', ''],
    ['CJK', '日本', ''],
    ['spaces at both ends', '  Mesa 4  ', 'Mesa 4'],
    ['1500 letters', 'a'.repeat(1500), 'a'.repeat(1000)],
    ['the cut comes after the deletions', emoji300 + 'b'.repeat(900), 'b'.repeat(900)],
    [
      'printer commands in a name',
      'Mesa\u001b@ 1\u001dV\u0041\u0000\u001bp\u0000\u0019\u00fa',
      'Mesa@ 1VApu',
    ],
    // Its last byte read as a character is ú; without ESC the printable rest is plain text.
    ['the drawer kick alone', '\u001bp\u0000\u0019\u00fa', 'pu'],
    ['no space at the end after the cut', 'a'.repeat(999) + ' ' + 'b'.repeat(10), 'a'.repeat(999)],
    ['an object', { a: 1 }, '[object Object]'],
  ])('%s', (_name, input, expected) => {
    expect(escapeSpecialChars(input)).toBe(expected);
  });

  it('results are printable ASCII without blanks at the ends', () => {
    const result = escapeSpecialChars(' \u00a0Señor 🙂 Müller\u2003');
    expect(result).toBe('Senor  Muller');
    expect(result).toMatch(/^[\x20-\x7e]*$/);
  });

  it('a value whose text form throws gives an empty text', () => {
    const hostile = {
      toString() {
        throw new Error('no text');
      },
    };
    expect(escapeSpecialChars(hostile)).toBe('');
  });

  it('a failing normalisation is a warning and the text goes on as it was', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    vi.spyOn(String.prototype, 'normalize').mockImplementation(() => {
      throw new RangeError('broken');
    });
    // Without the decomposition the accented letter is outside ASCII and goes whole.
    expect(escapeSpecialChars('Café')).toBe('Caf');
    expect(warn).toHaveBeenCalledTimes(1);
    expect(warn.mock.calls[0][0]).toBe('Error normalizando texto para impresión:');
  });

  it('a failing replacement is a warning, then only the ASCII step applies', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const original = String.prototype.replace;
    vi.spyOn(String.prototype, 'replace').mockImplementation(function (
      this: string,
      ...args: unknown[]
    ) {
      // Only the deletion of combining marks breaks, the first of the steps.
      if (args[0] instanceof RegExp && args[0].source.includes('\\u0300')) {
        throw new Error('regex');
      }
      return (original as (...a: unknown[]) => string).apply(this, args);
    });
    expect(escapeSpecialChars('Niño\t1')).toBe('Nino1');
    expect(warn.mock.calls.map((c) => c[0])).toEqual(['Error aplicando regex para impresión:']);
  });
});
