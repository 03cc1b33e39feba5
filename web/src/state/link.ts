// The native link: the web view's event backend when the page runs inside
// the plug-in, nothing when it runs in an ordinary browser.

export type Listener = (payload: unknown) => void;

export interface Backend {
  emitEvent?: (name: string, payload: unknown) => void;
  addEventListener?: (name: string, fn: Listener) => unknown;
  removeEventListener?: (token: unknown) => void;
}

export interface NativeLink {
  readonly connected: boolean;
  emit(name: string, payload: unknown): void;
  /** Returns a function that removes the listener again. */
  listen(name: string, fn: Listener): () => void;
}

type JuceGlobal = { backend?: Backend } | undefined;

declare global {
  // Set by the web view before the page's code runs; absent in an ordinary browser.
  var __JUCE__: JuceGlobal;
}

export function createLink(w: { __JUCE__?: JuceGlobal } = globalThis): NativeLink {
  const connected = w.__JUCE__ !== undefined && w.__JUCE__ !== null;
  const backend = (): Backend | undefined => w.__JUCE__?.backend;
  return {
    connected,
    emit(name, payload) {
      const b = backend();
      if (b && typeof b.emitEvent === 'function') b.emitEvent(name, payload);
    },
    listen(name, fn) {
      const b = backend();
      if (!b || typeof b.addEventListener !== 'function') return () => {};
      const token = b.addEventListener(name, fn);
      return () => {
        const cur = backend();
        if (cur && typeof cur.removeEventListener === 'function') cur.removeEventListener(token);
      };
    },
  };
}
