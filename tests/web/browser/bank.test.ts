// The twelve patterns in the master section, against a fake native side that
// answers the pattern bar's requests as the plug-in does (harness.ts,
// fakePatternBank).
import { fakePatternBank, startBrowser, withPage, type BrowserSession, type PageDriver } from './harness';

let session: BrowserSession;
beforeAll(async () => {
  session = await startBrowser();
});
afterAll(async () => session?.close());

const withBank = (fn: (d: PageDriver) => Promise<void>) => withPage(session, fn, { connected: true, before: [fakePatternBank] });

const slot = (d: PageDriver, n: number) => d.page.getByRole('button', { name: `Pattern ${n}`, exact: true });

/** Each slot as the page shows it: "3:playing,current,queued,edited,used" with the marks it has. */
const marks = (d: PageDriver) => d.page.locator('.bank-slot').evaluateAll((els) => els.map((el) => {
  const on = [
    el.getAttribute('aria-pressed') === 'true' && 'playing',
    el.getAttribute('aria-current') === 'true' && 'current',
    el.classList.contains('is-queued') && 'queued',
    el.classList.contains('is-edited') && 'edited',
    el.classList.contains('is-used') && 'used',
  ].filter(Boolean);
  return `${el.textContent}:${on.join(',')}`;
}));

/** Marks of the slots that have any, as a short list. */
const marked = async (d: PageDriver) => (await marks(d)).filter((m) => !m.endsWith(':'));

/** The pattern events the page sent, in order. */
const bankSent = async (d: PageDriver) =>
  (await d.sent()).filter((e) => e.name.startsWith('pattern')).map((e) => [e.name, e.payload]);

const openMenu = async (d: PageDriver) => {
  await d.page.getByRole('button', { name: 'Pattern options' }).click();
  await d.page.getByRole('dialog', { name: 'Pattern options' }).waitFor();
};

/** Waits until the slot's marks read `want` (the fake answers asynchronously, as the web view does). */
const waitForMarks = (d: PageDriver, want: string[]) =>
  d.page.waitForFunction((w) => {
    const got = [...document.querySelectorAll('.bank-slot')].map((el) => {
      const on = [
        el.getAttribute('aria-pressed') === 'true' && 'playing',
        el.getAttribute('aria-current') === 'true' && 'current',
        el.classList.contains('is-queued') && 'queued',
        el.classList.contains('is-edited') && 'edited',
        el.classList.contains('is-used') && 'used',
      ].filter(Boolean);
      return `${el.textContent}:${on.join(',')}`;
    }).filter((m) => !m.endsWith(':'));
    return JSON.stringify(got) === JSON.stringify(w);
  }, want);

const loopEnd = (d: PageDriver) => d.page.locator('.num.is-loop-end').textContent();

/**
 * Waits until the fake has answered everything the page sent so far: its
 * answers wait in zero-delay timers, which run in the order they were set.
 */
const answered = (d: PageDriver) => d.page.evaluate(() => new Promise((ok) => setTimeout(ok, 0)));

describe('pattern bar', () => {
  test('before the native side speaks: twelve patterns, pattern 1 playing and followed, at once, notes C1–B1', async () => {
    await withPage(session, async (d) => {
      expect(await d.page.locator('.bank-slot').allTextContents()).toEqual(['1', '2', '3', '4', '5', '6', '7', '8', '9', '10', '11', '12']);
      expect(await marked(d)).toEqual(['1:playing,current']);
      expect(await d.page.getByTestId('edited-pattern').textContent()).toBe('FOLLOW');
      await openMenu(d);
      expect(await d.page.getByRole('button', { name: 'At once' }).getAttribute('aria-pressed')).toBe('true');
      expect(await d.page.getByTestId('pattern-notes').textContent()).toBe('C1–B1');
      expect(await d.page.getByRole('button', { name: 'Clear to pattern 1' }).isDisabled()).toBe(true);
    });
  });

  test('the marks follow the native state, and a hostile state falls back to safe values', async () => {
    await withPage(session, async (d) => {
      const used = (...slots: number[]) => Array.from({ length: 12 }, (_, i) => slots.includes(i));
      const cases: [unknown, string[], string][] = [
        // Follow on: the playing pattern is the edited one; no separate edit mark.
        [{ playing: 2, queued: 6, edited: 2, follow: true, timing: 2, noteBase: 48, differs: used(1, 2, 11) },
          ['2:used', '3:playing,current,used', '7:queued', '12:used'], 'FOLLOW'],
        // Follow off: the edited pattern carries its own mark while another plays.
        [{ playing: 2, queued: -1, edited: 4, follow: false, timing: 0, noteBase: 36, differs: used(4) },
          ['3:playing', '5:current,edited,used'], '5'],
        [{ playing: 2, queued: -1, edited: 2, follow: false, timing: 0, noteBase: 36, differs: used() },
          ['3:playing,current,edited'], '3'],
        // Out of range, wrong types, no "differs": pattern 1 plays and is followed, nothing is queued or used.
        [{ playing: 12, queued: 40, edited: -3, follow: 'no', timing: 9, noteBase: 'C1' },
          ['1:playing,current'], 'FOLLOW'],
        [{ playing: 5.5, queued: '3', edited: null, follow: false, differs: 'all' }, ['1:playing,current,edited'], '1'],
      ];
      for (const [state, want, edit] of cases) {
        await d.inject('patternBankState', state);
        expect({ state, marks: await marked(d), edit: await d.page.getByTestId('edited-pattern').textContent() })
          .toEqual({ state, marks: want, edit });
      }
      // Not a state at all: what is shown stays.
      for (const junk of [null, 7, 'playing', [1, 2]]) await d.inject('patternBankState', junk);
      expect(await marked(d)).toEqual(['1:playing,current,edited']);
      expect(await bankSent(d)).toEqual([]);
    });
  });

  test('a click plays a pattern at once, or queues it until its step or bar comes', async () => {
    await withBank(async (d) => {
      await d.clearSent();
      await slot(d, 3).click();
      await waitForMarks(d, ['3:playing,current']);

      await openMenu(d);
      await d.page.getByRole('button', { name: 'Next bar' }).click();
      await answered(d);
      expect(await d.page.getByRole('button', { name: 'Next bar' }).getAttribute('aria-pressed')).toBe('true');
      await slot(d, 7).click();
      await waitForMarks(d, ['3:playing,current', '7:queued']);
      await d.page.evaluate(() => (window as any).__fake.bank.arrive());
      await waitForMarks(d, ['7:playing,current']);
      expect(await bankSent(d)).toEqual([
        ['patternSelectRequest', { index: 2 }],
        ['patternTimingUpdate', { timing: 2 }],
        ['patternSelectRequest', { index: 6 }],
      ]);
    });
  });

  test('Shift+click and the Edit stepper choose the edited pattern, whose steps the strip then shows', async () => {
    await withBank(async (d) => {
      const p = d.page;
      await p.evaluate(() => {
        const bank = (window as any).__fake.bank;
        bank.slots[4] = { name: 'groove', length: 5 };
        bank.slots[5] = { name: 'fill', length: 6 };
        bank.push();
      });
      await d.inject('seqActive', { value: true });
      expect(await loopEnd(d)).toBe('16');
      await d.clearSent();

      await slot(d, 5).click({ modifiers: ['Shift'] });
      await waitForMarks(d, ['1:playing', '5:current,edited,used', '6:used']);
      expect(await p.getByTestId('edited-pattern').textContent()).toBe('5');
      expect(await loopEnd(d)).toBe('5');

      await p.getByRole('button', { name: 'Edited pattern up' }).click();
      await waitForMarks(d, ['1:playing', '5:used', '6:current,edited,used']);
      expect(await loopEnd(d)).toBe('6');

      // Below pattern 1 the stepper returns to following the playing pattern.
      await slot(d, 1).click({ modifiers: ['Shift'] });
      await waitForMarks(d, ['1:playing,current,edited', '5:used', '6:used']);
      await p.getByRole('button', { name: 'Edited pattern down' }).click();
      await waitForMarks(d, ['1:playing,current', '5:used', '6:used']);
      expect(await p.getByTestId('edited-pattern').textContent()).toBe('FOLLOW');
      expect(await p.getByRole('button', { name: 'Edited pattern down' }).isDisabled()).toBe(true);

      // While following, playing another pattern shows that one's steps.
      await slot(d, 6).click();
      await waitForMarks(d, ['5:used', '6:playing,current,used']);
      expect(await loopEnd(d)).toBe('6');

      expect(await bankSent(d)).toEqual([
        ['patternEditRequest', { follow: false, index: 4 }],
        ['patternEditRequest', { follow: false, index: 5 }],
        ['patternEditRequest', { follow: false, index: 0 }],
        ['patternEditRequest', { follow: true }],
        ['patternSelectRequest', { index: 5 }],
      ]);
    });
  });

  test('keys: Enter plays, Shift+Enter edits, Space still goes to the host', async () => {
    await withBank(async (d) => {
      const p = d.page;
      await slot(d, 9).focus();
      await d.clearSent();
      await p.keyboard.press('Shift+Enter');
      await waitForMarks(d, ['1:playing', '9:current,edited']);
      await p.keyboard.press('Enter');
      await waitForMarks(d, ['9:playing,current,edited']);
      await p.keyboard.press('Space');
      const sent = (await d.sent()).map((e) => (e.name === 'hostKeyUpdate' ? `${e.payload.type} ${e.payload.code}` : e.name));
      expect(sent).toEqual([
        'down ShiftLeft', 'patternEditRequest', 'up ShiftLeft', 'patternSelectRequest', 'down Space', 'up Space',
      ]);
    });
  });

  test('copy, paste and clear act on the edited pattern; a failed paste says why', async () => {
    await withBank(async (d) => {
      const p = d.page;
      const note = p.locator('.bank-note');
      await p.evaluate(() => {
        const bank = (window as any).__fake.bank;
        bank.slots[1] = { name: 'groove', length: 8 };
        bank.push();
      });
      await slot(d, 2).click({ modifiers: ['Shift'] });
      await waitForMarks(d, ['1:playing', '2:current,edited,used']);
      await d.clearSent();

      // Nothing copied yet: the native side refuses and the bar says so.
      await openMenu(d);
      await p.getByRole('button', { name: 'Paste', exact: true }).click();
      await p.getByRole('status').filter({ hasText: 'The clipboard holds no pattern.' }).waitFor();
      expect(await p.locator('.bank-menu').count()).toBe(0);
      expect(await p.getByRole('button', { name: 'Pattern options' }).evaluate((el) => el === document.activeElement)).toBe(true);

      await openMenu(d);
      await p.getByRole('button', { name: 'Copy', exact: true }).click();
      await slot(d, 6).click({ modifiers: ['Shift'] });
      await waitForMarks(d, ['1:playing', '2:used', '6:current,edited']);
      await openMenu(d);
      await p.getByRole('button', { name: 'Paste', exact: true }).click();
      await waitForMarks(d, ['1:playing', '2:used', '6:current,edited,used']);
      // A paste that works says nothing, and the last failure's message has gone.
      expect(await note.textContent()).toBe('');

      await openMenu(d);
      await p.getByRole('button', { name: 'Clear to pattern 1' }).click();
      await waitForMarks(d, ['1:playing', '2:used', '6:current,edited']);

      expect(await bankSent(d)).toEqual([
        ['patternPasteRequest', { index: 1 }],
        ['patternCopyRequest', { index: 1 }],
        ['patternEditRequest', { follow: false, index: 5 }],
        ['patternPasteRequest', { index: 5 }],
        ['patternClearRequest', { index: 5 }],
      ]);

      // A refusal without a reason still says something.
      await d.inject('patternPasteResult', { ok: false });
      await p.getByRole('status').filter({ hasText: 'The pattern could not be pasted.' }).waitFor();
    });
  });

  test('the MIDI notes move by octaves within range; Escape and a press outside close the menu', async () => {
    await withBank(async (d) => {
      const p = d.page;
      const notes = p.getByTestId('pattern-notes');
      const up = p.getByRole('button', { name: 'Pattern notes up' });
      const down = p.getByRole('button', { name: 'Pattern notes down' });
      const press = async (button: typeof up) => {
        await button.click();
        await answered(d);
      };
      await d.clearSent();
      await openMenu(d);
      await press(up);
      expect(await notes.textContent()).toBe('C2–B2');
      for (let i = 0; i < 4; i++) await press(down);
      expect(await notes.textContent()).toBe('C-2–B-2');
      expect(await down.isDisabled()).toBe(true);
      expect(await bankSent(d)).toEqual([
        ['patternNoteBaseUpdate', { noteBase: 48 }],
        ['patternNoteBaseUpdate', { noteBase: 36 }],
        ['patternNoteBaseUpdate', { noteBase: 24 }],
        ['patternNoteBaseUpdate', { noteBase: 12 }],
        ['patternNoteBaseUpdate', { noteBase: 0 }],
      ]);

      // The top of the range: the twelfth note is the last MIDI note.
      await d.inject('patternBankState', { playing: 0, queued: -1, edited: 0, follow: true, timing: 1, noteBase: 116, differs: [] });
      expect(await notes.textContent()).toBe('G#7–G8');
      expect(await up.isDisabled()).toBe(true);
      expect(await p.getByRole('button', { name: 'Next step' }).getAttribute('aria-pressed')).toBe('true');
      await d.clearSent();
      await press(down);
      expect(await notes.textContent()).toBe('G#6–G7');
      expect(await bankSent(d)).toEqual([['patternNoteBaseUpdate', { noteBase: 104 }]]);

      await p.keyboard.press('Escape');
      expect(await p.locator('.bank-menu').count()).toBe(0);
      expect(await p.getByRole('button', { name: 'Pattern options' }).getAttribute('aria-expanded')).toBe('false');
      await openMenu(d);
      await p.getByRole('heading', { name: 'Kolvane' }).click();
      expect(await p.locator('.bank-menu').count()).toBe(0);
    });
  });
});
