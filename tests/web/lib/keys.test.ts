import { historyKey, hostKey, isMac, isTextEntry, pageKeepsKey } from '@src/lib/keys';

const press = (key: string, mods: Partial<{ ctrl: boolean; meta: boolean; shift: boolean; alt: boolean }> = {}) => ({
  key, ctrlKey: !!mods.ctrl, metaKey: !!mods.meta, shiftKey: !!mods.shift, altKey: !!mods.alt,
});

describe('history keys', () => {
  test.each([
    ['Ctrl+Z', press('z', { ctrl: true }), false, 'undo'],
    ['Ctrl+Shift+Z (key reads upper case)', press('Z', { ctrl: true, shift: true }), false, 'redo'],
    ['Ctrl+Y', press('y', { ctrl: true }), false, 'redo'],
    ['Cmd+Z on macOS', press('z', { meta: true }), true, 'undo'],
    ['Cmd+Shift+Z on macOS', press('z', { meta: true, shift: true }), true, 'redo'],
    ['Ctrl+Z on macOS is not the command key', press('z', { ctrl: true }), true, null],
    ['Meta+Z on Linux', press('z', { meta: true }), false, null],
    ['Ctrl+Alt+Z', press('z', { ctrl: true, alt: true }), false, null],
    ['Ctrl+Shift+Y', press('y', { ctrl: true, shift: true }), false, null],
    ['plain Z', press('z'), false, null],
    ['space', press(' '), false, null],
    ['Ctrl+1', press('1', { ctrl: true }), false, null],
  ] as const)('%s', (_, e, mac, expected) => {
    expect(historyKey(e, mac)).toBe(expected);
  });

  test('text fields keep their own keys; buttons, ranges and the page do not', () => {
    expect(isTextEntry({ tagName: 'INPUT', type: 'text' } as never)).toBe(true);
    expect(isTextEntry({ tagName: 'INPUT', type: 'search' } as never)).toBe(true);
    expect(isTextEntry({ tagName: 'TEXTAREA' } as never)).toBe(true);
    expect(isTextEntry({ tagName: 'DIV', isContentEditable: true } as never)).toBe(true);
    expect(isTextEntry({ tagName: 'INPUT', type: 'range' } as never)).toBe(false);
    expect(isTextEntry({ tagName: 'INPUT', type: 'checkbox' } as never)).toBe(false);
    expect(isTextEntry({ tagName: 'BUTTON' } as never)).toBe(false);
    expect(isTextEntry(null)).toBe(false);
    expect([isMac('MacIntel'), isMac('Linux x86_64'), isMac('Win32')]).toEqual([true, false, false]);
  });
});

describe('keys for the host', () => {
  const el = (tagName: string, attrs: Record<string, string> = {}) => ({
    tagName, type: attrs.type, getAttribute: (name: string) => attrs[name] ?? null,
  });
  const body = el('BODY');
  const ev = (key: string, target: unknown = body, mods: Partial<{ ctrl: boolean; meta: boolean; shift: boolean; alt: boolean }> = {}, extra: object = {}) => ({
    ...press(key, mods), code: '', keyCode: 0, defaultPrevented: false, target: target as EventTarget, ...extra,
  });

  test.each([
    ['Space on the page', ev(' '), false],
    ['Home on the page', ev('Home'), false],
    ['Space on a focused button (it must not also press it)', ev(' ', el('BUTTON')), false],
    ['Space on a step merge checkbox', ev(' ', el('INPUT', { type: 'checkbox' })), false],
    ['an arrow with no slider focused', ev('ArrowLeft', el('DIV', { role: 'tab' })), false],
    ['Meta+Z on Linux', ev('z', body, { meta: true }), false],
    ['Ctrl+1', ev('1', body, { ctrl: true }), false],
    ['Escape nobody acted on', ev('Escape'), false],
    ['a lone modifier', ev('Control', body, { ctrl: true }), false],
    ['Ctrl+Z undoes', ev('z', body, { ctrl: true }), true],
    ['Ctrl+Y redoes', ev('y', body, { ctrl: true }), true],
    ['a key a control cancelled', ev('Escape', body, {}, { defaultPrevented: true }), true],
    ['typing in a text field', ev('a', el('INPUT', { type: 'text' })), true],
    ['Space in a text field', ev(' ', el('INPUT', { type: 'search' })), true],
    ['Home in a text field', ev('Home', el('TEXTAREA')), true],
    ['an input method composing', ev('a', body, {}, { isComposing: true }), true],
    ['Tab moves the focus', ev('Tab'), true],
    ['Enter presses a focused button', ev('Enter', el('BUTTON')), true],
    ['Enter on a tile acting as a button', ev('Enter', el('DIV', { role: 'button' })), true],
    ['Enter on the page', ev('Enter'), false],
    ['an arrow on a focused range input', ev('ArrowUp', el('INPUT', { type: 'range' })), true],
    ['PageDown on a focused fader', ev('PageDown', el('DIV', { role: 'slider' })), true],
    ['Space on a focused fader', ev(' ', el('DIV', { role: 'slider' })), false],
    ['Home on a focused fader: the host\'s play head', ev('Home', el('DIV', { role: 'slider' })), false],
    ['End on a focused range input', ev('End', el('INPUT', { type: 'range' })), false],
  ] as const)('%s', (_, e, kept) => {
    expect(pageKeepsKey(e, false)).toBe(kept);
  });

  test('the payload names the key, its code, its keyCode and every modifier', () => {
    const e = { ...ev('Home', body, { shift: true }), code: 'Numpad7', keyCode: 36, getModifierState: (m: string) => m === 'NumLock' };
    expect(hostKey(e, 'up')).toEqual({
      type: 'up', key: 'Home', code: 'Numpad7', keyCode: 36,
      modifiers: { shift: true, ctrl: false, alt: false, meta: false, capsLock: false, numLock: true },
    });
  });
});
