// Undo and redo on the page: the header's buttons, the keys, and the undo steps
// the page marks around a drag and a strip tool.
import { startBrowser, withPage, type BrowserSession } from './harness';

let session: BrowserSession;
beforeAll(async () => {
  session = await startBrowser();
});
afterAll(async () => session?.close());


describe('history', () => {
  test('the buttons follow what the native side says and send their requests', async () => {
    await withPage(session, async (d) => {
      const p = d.page;
      const undo = p.getByRole('button', { name: 'Undo' });
      const redo = p.getByRole('button', { name: 'Redo' });
      expect([await undo.isDisabled(), await redo.isDisabled()]).toEqual([true, true]);
      expect(await undo.getAttribute('title')).toBe('Nothing to undo');

      await d.inject('historyState', { canUndo: true, canRedo: false, undoName: 'Filter Cutoff', redoName: '' });
      expect([await undo.isDisabled(), await redo.isDisabled()]).toEqual([false, true]);
      expect(await undo.getAttribute('title')).toBe('Undo Filter Cutoff');
      await d.inject('historyState', { canUndo: true, canRedo: true, undoName: 'Randomise Cutoff', redoName: 'Filter Cutoff' });
      expect(await undo.getAttribute('title')).toBe('Undo Randomise Cutoff');
      expect(await redo.getAttribute('title')).toBe('Redo Filter Cutoff');

      await d.clearSent();
      await undo.click();
      await redo.click();
      expect(await d.sent()).toEqual([{ name: 'undoRequest', payload: {} }, { name: 'redoRequest', payload: {} }]);

      // A damaged message leaves both disabled rather than guessing.
      await d.inject('historyState', 'junk');
      await d.inject('historyState', { canUndo: 'yes' });
      expect([await undo.isDisabled(), await redo.isDisabled()]).toEqual([true, true]);
    });
  });

  test("Ctrl+Z undoes, Ctrl+Shift+Z and Ctrl+Y redo; text fields keep theirs, other keys are the host's", async () => {
    await withPage(session, async (d) => {
      const p = d.page;
      await d.clearSent();
      await p.locator('body').click({ position: { x: 5, y: 5 } });
      for (const key of ['Control+z', 'Control+Shift+z', 'Control+y', 'Meta+z', 'Space', 'ArrowLeft', 'Digit1', 'Control+1']) {
        await p.keyboard.press(key);
      }
      expect((await d.sent()).filter((e) => e.name !== 'hostKeyUpdate')).toEqual([
        { name: 'undoRequest', payload: {} },
        { name: 'redoRequest', payload: {} },
        { name: 'redoRequest', payload: {} },
      ]);
      // The rest went to the host (the modifiers on their own, Meta+Z, Space, ...), never a history key.
      const toHost = (await d.sent()).filter((e) => e.name === 'hostKeyUpdate' && e.payload.type === 'down').map((e) => e.payload.code);
      expect(toHost.filter((c: string) => !/^(Control|Shift|Meta)/.test(c))).toEqual(['KeyZ', 'Space', 'ArrowLeft', 'Digit1', 'Digit1']);

      // In the preset search field Ctrl+Z edits the text.
      await d.clearSent();
      await p.locator('.preset-current').click();
      const search = p.locator('.preset-search');
      await search.fill('glue');
      await search.press('Control+z');
      expect(await d.sent()).toEqual([]);
    });
  });

  test('a drag and a strip tool each arrive as one bracketed step', async () => {
    await withPage(session, async (d) => {
      const p = d.page;
      await d.inject('seqActive', { value: true });
      await p.getByRole('tab', { name: 'Filter' }).click();
      await d.clearSent();

      const fader = p.getByRole('slider', { name: 'Step 3 cutoff' });
      const box = (await fader.boundingBox())!;
      await p.mouse.move(box.x + box.width / 2, box.y + box.height * 0.8);
      await p.mouse.down();
      await p.mouse.move(box.x + box.width / 2, box.y + box.height * 0.2, { steps: 6 });
      await p.mouse.up();
      const drag = await d.sentWithGroups();
      expect(drag[0]).toEqual({ name: 'editGroupUpdate', payload: { open: true } });
      expect(drag.at(-1)).toEqual({ name: 'editGroupUpdate', payload: { open: false } });
      const inner = drag.slice(1, -1).map((e) => e.name);
      expect(inner.length).toBeGreaterThan(2);
      expect(new Set(inner)).toEqual(new Set(['seqStepUpdate']));

      // A click on a button sends nothing extra; a tool's writes are one named step.
      await d.clearSent();
      await p.getByRole('button', { name: /^Randomize/ }).first().click();
      const tool = await d.sentWithGroups();
      expect(tool[0]).toEqual({ name: 'editGroupUpdate', payload: { open: true, name: 'Randomise Cutoff' } });
      expect(tool.at(-1)).toEqual({ name: 'editGroupUpdate', payload: { open: false } });
      expect(tool.filter((e) => e.name === 'editGroupUpdate')).toHaveLength(2);
      expect(tool.slice(1, -1).map((e) => e.name).sort()).toEqual([...Array(16).fill('resStepUpdate'), ...Array(16).fill('seqStepUpdate')]);

    });
  });
});
