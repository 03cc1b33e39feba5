import { forwardHostKeys, type NativeLink } from '@src/state/link';

/** A stand-in for the window's key events and the native link, recording what goes out. */
function rig(mac: boolean) {
  const handlers = new Map<string, (e: KeyboardEvent) => void>();
  const sent: { type: string; code: string }[] = [];
  const link: NativeLink = {
    connected: true,
    emit: (name, payload) => {
      if (name === 'hostKeyUpdate') sent.push(payload as { type: string; code: string });
    },
    listen: () => () => {},
  };
  const source = {
    addEventListener: (type: string, fn: (e: KeyboardEvent) => void) => handlers.set(type, fn),
    removeEventListener: (type: string) => handlers.delete(type),
  };
  const stop = forwardHostKeys(link, source, mac);
  /** Dispatches one key event; returns whether the page cancelled it. */
  const key = (type: 'keydown' | 'keyup', k: string, code: string, mods: { ctrl?: boolean } = {}) => {
    let cancelled = false;
    const e = {
      key: k, code, keyCode: 0, ctrlKey: !!mods.ctrl, metaKey: false, shiftKey: false, altKey: false,
      defaultPrevented: false, target: null, preventDefault: () => { cancelled = true; },
    } as unknown as KeyboardEvent;
    handlers.get(type)?.(e);
    return cancelled;
  };
  return { sent, key, stop, handlers };
}

describe('keys handed to the host', () => {
  test('a key the page leaves goes out pressed and released and is cancelled on the page', () => {
    const r = rig(false);
    expect([r.key('keydown', ' ', 'Space'), r.key('keyup', ' ', 'Space')]).toEqual([true, true]);
    expect(r.sent.map((e) => `${e.type} ${e.code}`)).toEqual(['down Space', 'up Space']);
  });

  test("Ctrl+Z stays on the page, and so does its release; Control's own press and release go out", () => {
    const r = rig(false);
    r.key('keydown', 'Control', 'ControlLeft', { ctrl: true });
    expect(r.key('keydown', 'z', 'KeyZ', { ctrl: true })).toBe(false);
    expect(r.key('keyup', 'z', 'KeyZ', { ctrl: true })).toBe(false);
    r.key('keyup', 'Control', 'ControlLeft');
    expect(r.sent.map((e) => `${e.type} ${e.code}`)).toEqual(['down ControlLeft', 'up ControlLeft']);
  });

  test('on macOS the key goes out uncancelled: the web view passes it on to the host itself', () => {
    const r = rig(true);
    expect([r.key('keydown', ' ', 'Space'), r.key('keyup', ' ', 'Space')]).toEqual([false, false]);
    expect(r.sent).toHaveLength(2);
    // Cmd+Z is the history key there.
    r.key('keydown', 'z', 'KeyZ', { ctrl: true });
    expect(r.sent).toHaveLength(3);
  });

  test('stopping removes both listeners', () => {
    const r = rig(false);
    r.stop();
    expect(r.handlers.size).toBe(0);
  });
});
