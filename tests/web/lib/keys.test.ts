import { historyKey, isMac, isTextEntry } from '@src/lib/keys';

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
