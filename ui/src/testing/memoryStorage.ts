// A Storage for tests in node: keys in insertion order, and each operation can be made to fail.
export type StorageFault = 'getItem' | 'setItem' | 'removeItem' | 'key';

export class MemoryStorage implements Storage {
  private readonly items = new Map<string, string>();
  // The keys in order, rebuilt after a change: key(i) in a scan stays O(1).
  private keys: string[] | null = null;
  readonly failing = new Set<StorageFault>();

  constructor(entries: Record<string, string> = {}) {
    for (const [key, value] of Object.entries(entries)) this.items.set(key, value);
  }

  get length(): number {
    return this.items.size;
  }
  clear(): void {
    this.items.clear();
    this.keys = null;
  }
  key(index: number): string | null {
    this.fail('key');
    this.keys ??= [...this.items.keys()];
    return this.keys[index] ?? null;
  }
  getItem(key: string): string | null {
    this.fail('getItem');
    return this.items.get(key) ?? null;
  }
  setItem(key: string, value: string): void {
    this.fail('setItem');
    if (!this.items.has(key)) this.keys = null;
    this.items.set(key, String(value));
  }
  removeItem(key: string): void {
    this.fail('removeItem');
    if (this.items.delete(key)) this.keys = null;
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
