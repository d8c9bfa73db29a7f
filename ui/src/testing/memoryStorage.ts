// A Storage for tests in node: keys in insertion order, and each operation can be made to fail.
export type StorageFault = 'getItem' | 'setItem' | 'removeItem' | 'key';

export class MemoryStorage implements Storage {
  private readonly items = new Map<string, string>();
  readonly failing = new Set<StorageFault>();

  constructor(entries: Record<string, string> = {}) {
    for (const [key, value] of Object.entries(entries)) this.items.set(key, value);
  }

  get length(): number {
    return this.items.size;
  }
  clear(): void {
    this.items.clear();
  }
  key(index: number): string | null {
    this.fail('key');
    return [...this.items.keys()][index] ?? null;
  }
  getItem(key: string): string | null {
    this.fail('getItem');
    return this.items.get(key) ?? null;
  }
  setItem(key: string, value: string): void {
    this.fail('setItem');
    this.items.set(key, String(value));
  }
  removeItem(key: string): void {
    this.fail('removeItem');
    this.items.delete(key);
  }
  entries(): Record<string, string> {
    return Object.fromEntries(this.items);
  }

  private fail(operation: StorageFault) {
    if (this.failing.has(operation)) {
      throw new DOMException(`${operation} refused`, 'QuotaExceededError');
    }
  }
}
