// The native link: the web view's event backend when the page runs inside
// the plug-in, nothing when it runs in an ordinary browser.

import { hostKey, isMac, pageKeepsKey, type KeyEventLike } from '../lib/keys';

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

interface KeySource {
  addEventListener(type: 'keydown' | 'keyup', fn: (e: KeyboardEvent) => void): void;
  removeEventListener(type: 'keydown' | 'keyup', fn: (e: KeyboardEvent) => void): void;
}

/**
 * Sends every key the page does not act on to the native side as
 * "hostKeyUpdate", press and release, for the host's window: inside a plug-in
 * window the web view has the keyboard once the page has been clicked, and a
 * host's Space or Home would otherwise end here. A key sent on is cancelled on
 * the page, so that it is the host's alone (Space does not also press the
 * focused button); not on macOS, whose web view hands the keys the page leaves
 * uncancelled to the host itself (and the native side sends nothing there). A
 * release goes with its press: the release of a key the page kept stays on the
 * page. Listens at the window as the event bubbles,
 * after the controls' own handlers, so that a control cancelling a key keeps it.
 * Returns a function that stops it.
 */
export function forwardHostKeys(link: NativeLink, source: KeySource = window, mac = isMac(navigator.platform)): () => void {
  const sentDown = new Set<string>();
  const id = (e: KeyboardEvent) => e.code || e.key;
  const down = (e: KeyboardEvent) => {
    if (pageKeepsKey(e as KeyEventLike, mac)) return;
    if (!mac) e.preventDefault();
    sentDown.add(id(e));
    link.emit('hostKeyUpdate', hostKey(e as KeyEventLike, 'down'));
  };
  const up = (e: KeyboardEvent) => {
    if (!sentDown.delete(id(e))) return;
    if (!mac) e.preventDefault();
    link.emit('hostKeyUpdate', hostKey(e as KeyEventLike, 'up'));
  };
  source.addEventListener('keydown', down);
  source.addEventListener('keyup', up);
  return () => {
    source.removeEventListener('keydown', down);
    source.removeEventListener('keyup', up);
  };
}
