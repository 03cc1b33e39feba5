// Keys the page does not act on go to the native side for the host's window;
// the keys it does act on stay on the page.
import { startBrowser, withPage, type BrowserSession, type PageDriver } from './harness';

let session: BrowserSession;
beforeAll(async () => {
  session = await startBrowser();
});
afterAll(async () => session?.close());

/** The host keys sent so far, as "down Space", "up Home". */
async function hostKeys(d: PageDriver): Promise<string[]> {
  return (await d.sent()).filter((e) => e.name === 'hostKeyUpdate').map((e) => `${e.payload.type} ${e.payload.code}`);
}

describe('keys for the host', () => {
  test('Space and Home go to the host, press and release, with their key, code and modifiers', async () => {
    await withPage(session, async (d) => {
      const p = d.page;
      await p.locator('body').click({ position: { x: 5, y: 5 } });
      await d.clearSent();
      await p.keyboard.press('Space');
      await p.keyboard.press('Home');
      await p.keyboard.press('Shift+End');
      expect(await hostKeys(d)).toEqual(['down Space', 'up Space', 'down Home', 'up Home', 'down ShiftLeft', 'down End', 'up End', 'up ShiftLeft']);
      const sent = (await d.sent()).filter((e) => e.name === 'hostKeyUpdate');
      expect(sent[0].payload).toEqual({
        type: 'down', key: ' ', code: 'Space', keyCode: 32,
        modifiers: { shift: false, ctrl: false, alt: false, meta: false, capsLock: false, numLock: false },
      });
      expect(sent[5].payload).toMatchObject({ type: 'down', key: 'End', code: 'End', keyCode: 35, modifiers: { shift: true } });
      expect(sent.map((e) => e.name).length).toBe((await d.sent()).length); // nothing else went out
    });
  });

  test('Ctrl+Z undoes on the page and only the Control key goes to the host', async () => {
    await withPage(session, async (d) => {
      const p = d.page;
      await p.locator('body').click({ position: { x: 5, y: 5 } });
      await d.clearSent();
      await p.keyboard.press('Control+z');
      await p.keyboard.press('Control+Shift+z');
      expect((await d.sent()).filter((e) => e.name !== 'hostKeyUpdate').map((e) => e.name)).toEqual(['undoRequest', 'redoRequest']);
      expect(await hostKeys(d)).toEqual(['down ControlLeft', 'up ControlLeft', 'down ControlLeft', 'down ShiftLeft', 'up ShiftLeft', 'up ControlLeft']);
    });
  });

  test('a focused slider keeps its arrow and Page keys, not Home; a text field keeps everything typed into it', async () => {
    await withPage(session, async (d) => {
      const p = d.page;
      await d.inject('seqActive', { value: true });
      await p.getByRole('tab', { name: 'Filter' }).click();
      const fader = p.getByRole('slider', { name: 'Step 3 cutoff' });
      await fader.focus();
      await d.clearSent();
      for (const key of ['ArrowUp', 'ArrowDown', 'PageUp']) await p.keyboard.press(key);
      const moved = (await d.sent()).filter((e) => e.name === 'seqStepUpdate').length;
      expect(moved).toBeGreaterThanOrEqual(3);
      expect(await hostKeys(d)).toEqual([]);
      // Keys the fader does not act on are still the host's, Home (the host's play head) among them.
      await p.keyboard.press('Space');
      await p.keyboard.press('Home');
      expect(await hostKeys(d)).toEqual(['down Space', 'up Space', 'down Home', 'up Home']);
      expect((await d.sent()).filter((e) => e.name === 'seqStepUpdate').length).toBe(moved);

      await p.locator('.preset-current').click();
      const search = p.locator('.preset-search');
      await search.focus();
      await d.clearSent();
      await p.keyboard.type('glue lo');
      for (const key of ['Home', 'End', 'Backspace', 'Control+z']) await p.keyboard.press(key);
      expect(await search.inputValue()).not.toBe('');
      expect(await hostKeys(d)).toEqual([]);
    });
  });

  test('a key sent to the host does not also press the focused button', async () => {
    await withPage(session, async (d) => {
      const p = d.page;
      const filter = p.getByRole('tab', { name: 'Filter' });
      const saturation = p.getByRole('tab', { name: 'Saturation' });
      await filter.click();
      await saturation.focus();
      await d.clearSent();
      await p.keyboard.press('Space');
      expect(await hostKeys(d)).toEqual(['down Space', 'up Space']);
      expect(await filter.getAttribute('aria-selected')).toBe('true');
      expect(await saturation.getAttribute('aria-selected')).toBe('false');
    });
  });
});
