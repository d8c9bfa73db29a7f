// The shell's console lines, all behind one prefix so they can be told apart from the admin
// page's and the till's.
const PREFIX = 'SHELL: ';

export type Logger = {
  info(text: string, ...values: unknown[]): void;
  warn(text: string, ...values: unknown[]): void;
  error(text: string, ...values: unknown[]): void;
};

export const shellLog: Logger = {
  info: (text, ...values) => console.log(PREFIX + text, ...values),
  warn: (text, ...values) => console.warn(PREFIX + text, ...values),
  error: (text, ...values) => console.error(PREFIX + text, ...values),
};
