// The web view's local storage, looked up at each call: null where the page has none or
// refuses access, so every caller treats that like a storage holding nothing.
export function pageStorage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}
