// Which keys the page acts on itself; every other key goes to the host.

export interface KeyPress {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
}

/**
 * Undo on Ctrl+Z (Cmd+Z on macOS), redo on Ctrl+Shift+Z and Ctrl+Y (Cmd
 * likewise); nothing for any other key.
 */
export function historyKey(e: KeyPress, mac: boolean): 'undo' | 'redo' | null {
  const command = mac ? e.metaKey && !e.ctrlKey : e.ctrlKey && !e.metaKey;
  if (!command || e.altKey) return null;
  const key = e.key.toLowerCase();
  if (key === 'z') return e.shiftKey ? 'redo' : 'undo';
  if (key === 'y' && !e.shiftKey) return 'redo';
  return null;
}

/** Fields where the keys edit text and belong to the field, not to the page's history. */
export function isTextEntry(target: EventTarget | null): boolean {
  const el = target as { tagName?: string; type?: string; isContentEditable?: boolean } | null;
  if (!el || typeof el.tagName !== 'string') return false;
  if (el.isContentEditable) return true;
  const tag = el.tagName.toLowerCase();
  if (tag === 'textarea') return true;
  return tag === 'input' && ['text', 'search', 'number', 'email', 'url', 'password', ''].includes((el.type ?? '').toLowerCase());
}

export const isMac = (platform: string) => /mac|iphone|ipad/i.test(platform);

/** What a key event carries that decides whose it is. */
export interface KeyEventLike extends KeyPress {
  code: string;
  keyCode: number;
  repeat?: boolean;
  isComposing?: boolean;
  defaultPrevented: boolean;
  target: EventTarget | null;
  getModifierState?: (key: string) => boolean;
}

type ElementLike = { tagName?: string; type?: string; getAttribute?: (name: string) => string | null } | null;

const tagOf = (el: ElementLike) => (typeof el?.tagName === 'string' ? el.tagName.toLowerCase() : '');
const roleOf = (el: ElementLike) => (typeof el?.getAttribute === 'function' ? el.getAttribute('role') ?? '' : '');

/**
 * The keys a focused slider moves by. Not Home and End, which a range input
 * would take too: they move the host's play head, and a step fader has the
 * focus after any click on it.
 */
const SLIDER_KEYS = new Set(['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown', 'PageUp', 'PageDown']);

function isSlider(el: ElementLike): boolean {
  const role = roleOf(el);
  return (tagOf(el) === 'input' && (el?.type ?? '').toLowerCase() === 'range') || role === 'slider' || role === 'spinbutton';
}

/** Controls that Enter activates: buttons, tabs, list options, links. */
function isActivatable(el: ElementLike): boolean {
  const tag = tagOf(el);
  if (tag === 'button' || tag === 'a' || tag === 'summary' || tag === 'select') return true;
  return ['button', 'tab', 'option', 'menuitem', 'switch', 'checkbox', 'radio'].includes(roleOf(el));
}

/**
 * Whether the page keeps a key: a control of the page acted on it (it
 * cancelled the event), text is being typed, it is one of the history keys,
 * Tab moving the focus, Enter on a button, or a focused slider's arrow and
 * Page keys.
 * Every other key belongs to the host.
 */
export function pageKeepsKey(e: KeyEventLike, mac: boolean): boolean {
  if (e.defaultPrevented || e.isComposing || e.key === 'Process') return true;
  const el = e.target as ElementLike;
  if (isTextEntry(e.target) || tagOf(el) === 'select') return true;
  if (historyKey(e, mac)) return true;
  if (e.key === 'Tab') return true;
  if (e.key === 'Enter' && isActivatable(el)) return true;
  return SLIDER_KEYS.has(e.key) && isSlider(el);
}

export interface HostKey {
  type: 'down' | 'up';
  key: string;
  code: string;
  keyCode: number;
  modifiers: { shift: boolean; ctrl: boolean; alt: boolean; meta: boolean; capsLock: boolean; numLock: boolean };
}

/** The "hostKeyUpdate" payload for a key the page hands to the host. */
export function hostKey(e: KeyEventLike, type: 'down' | 'up'): HostKey {
  const state = (name: string) => (typeof e.getModifierState === 'function' ? e.getModifierState(name) : false);
  return {
    type,
    key: e.key,
    code: e.code,
    keyCode: e.keyCode,
    modifiers: { shift: e.shiftKey, ctrl: e.ctrlKey, alt: e.altKey, meta: e.metaKey, capsLock: state('CapsLock'), numLock: state('NumLock') },
  };
}
