// The cleaner for every text that comes from data before it goes into a ticket: printable
// ASCII only, trimmed, at most 1000 characters.

const MAX_LENGTH = 1000;

const COMBINING_MARKS = /[\u0300-\u036f]/g;
const EMOJI =
  /[\u{1F600}-\u{1F64F}\u{1F300}-\u{1F5FF}\u{1F680}-\u{1F6FF}\u{1F700}-\u{1F77F}\u{1F780}-\u{1F7FF}\u{1F800}-\u{1F8FF}\u{1F900}-\u{1F9FF}\u{1FA00}-\u{1FA6F}\u{2600}-\u{26FF}\u{2700}-\u{27BF}]/gu;
// eslint-disable-next-line no-control-regex -- the control characters are what it removes
const CONTROL = /[\u0000-\u001f\u007f]/g;
const NOT_PRINTABLE = /[^\u0020-\u007e]/gu;

function valueText(value: unknown): string {
  if (typeof value === 'string') return value;
  if (typeof value === 'number' || typeof value === 'boolean') return String(value);
  try {
    return String(value);
  } catch {
    return '';
  }
}

function normalized(text: string): string {
  try {
    return text.normalize('NFD');
  } catch (error) {
    console.warn('Error normalizando texto para impresión:', error);
    return text;
  }
}

function withoutUnprintable(text: string): string {
  try {
    return text
      .replace(COMBINING_MARKS, '')
      .replace(/ñ/g, 'n')
      .replace(/Ñ/g, 'N')
      .replace(/ç/g, 'c')
      .replace(/Ç/g, 'C')
      .replace(EMOJI, '')
      .replace(CONTROL, '')
      .replace(NOT_PRINTABLE, '');
  } catch (error) {
    console.warn('Error aplicando regex para impresión:', error);
    try {
      return text.replace(NOT_PRINTABLE, '');
    } catch {
      return '';
    }
  }
}

function trimmed(text: string): string {
  try {
    return text.trim();
  } catch {
    return text;
  }
}

export function escapeSpecialChars(value: unknown): string {
  try {
    if (value === null || value === undefined) return '';
    const text = valueText(value);
    if (text === '') return '';
    const cleaned = trimmed(withoutUnprintable(normalized(text)));
    // The cut can leave a space at the end, which the cleaner promises never to give.
    const result = cleaned.slice(0, MAX_LENGTH).trimEnd();
    return typeof result === 'string' ? result : '';
  } catch (error) {
    console.error('Error crítico en escapeSpecialChars:', error);
    return '';
  }
}
