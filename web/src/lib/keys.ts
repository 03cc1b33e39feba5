// Which keys the page acts on itself; every other key is left to the host.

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
