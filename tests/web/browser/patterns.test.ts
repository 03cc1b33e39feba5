// Pattern copy and paste through the (faked) system clipboard, and the
// transforms, on the built page.
import { startBrowser, withPage, type BrowserSession, type PageDriver } from './harness';

let session: BrowserSession;
beforeAll(async () => {
  session = await startBrowser();
});
afterAll(async () => session?.close());

/** The native side's clipboard: whatever the page copies, a paste request answers with. */
function fakeClipboard() {
  const w = window as any;
  w.__clip = '';
  w.__fake.respond = (name: string, payload: any) => {
    if (name === 'clipboardUpdate') w.__clip = payload.text;
    if (name === 'clipboardRequest') w.__fake.inject('clipboardState', { text: w.__clip });
  };
}

const withClipboardPage = (fn: (d: PageDriver) => Promise<void>) =>
  withPage(session, fn, { connected: true, before: [fakeClipboard] });

const cutoffs = (values: number[]) =>
  Array.from({ length: 16 }, (_, i) => ({ cutoff: values[i] ?? 0.5, waveform: i % 3, merge: i === 1 }));
const envSteps = (values: number[]) =>
  Array.from({ length: 16 }, (_, i) => ({ value: values[i] ?? 0.5, waveform: 1, merge: false, probability: i === 1 ? 0.5 : 1, ratchet: 1 + (i % 2) }));

/** Shows the filter strip with a known pattern and a loop of four. */
async function filterStrip(d: PageDriver, values: number[]) {
  await d.injectAll([
    ['seqActive', { value: true }],
    ['seqState', cutoffs(values)],
    ['seqLengthState', { length: 4 }],
  ]);
  await d.page.getByRole('tab', { name: 'Filter' }).click();
}

const stepsSent = async (d: PageDriver, name: string) =>
  (await d.sent()).filter((e) => e.name === name).map((e) => e.payload);

describe('pattern clipboard', () => {
  test('copy on one envelope and paste on another writes every step and the length, as one step', async () => {
    await withClipboardPage(async (d) => {
      const p = d.page;
      await d.injectAll([
        ['envSeqState', envSteps([0.1, 0.2, 0.3])],
        ['envSeqLengthState', { length: 3 }],
      ]);
      await p.getByRole('tab', { name: 'Envelope' }).click();
      await p.getByRole('button', { name: 'Copy pattern' }).click();
      await d.waitForSent('clipboardUpdate', 1);
      expect(await p.getByRole('status').filter({ hasText: 'copied' }).count()).toBe(1);
      const text = (await d.sent()).find((e) => e.name === 'clipboardUpdate')!.payload.text;
      expect(JSON.parse(text)).toMatchObject({ format: 'kolvane-pattern', version: 1, kind: 'envelope', length: 3 });

      await p.getByRole('tab', { name: /ENV 2/ }).click();
      await d.clearSent();
      await p.getByRole('button', { name: 'Paste pattern' }).click();
      await d.waitForSent('envSeqLengthUpdate2', 1);
      const sent = await d.sentWithGroups();
      expect(sent[0]).toEqual({ name: 'clipboardRequest', payload: {} });
      expect(sent[1]).toEqual({ name: 'editGroupUpdate', payload: { open: true, name: 'Paste Envelope 2' } });
      expect(sent.at(-1)).toEqual({ name: 'editGroupUpdate', payload: { open: false } });
      // Every step differs from envelope 2's (their shapes at least); the length comes last.
      expect(sent.slice(2, -1)).toEqual([
        ...envSteps([0.1, 0.2, 0.3]).map((st, step) => ({ name: 'envStepUpdate2', payload: { step, ...st } })),
        { name: 'envSeqLengthUpdate2', payload: { length: 3 } },
      ]);
    });
  });

  test('a pattern copied in one instance pastes in another through the system clipboard', async () => {
    let text = '';
    await withClipboardPage(async (a) => {
      await filterStrip(a, [0.9, 0.8, 0.7, 0.6]);
      await a.page.getByRole('button', { name: 'Copy pattern' }).click();
      await a.waitForSent('clipboardUpdate', 1);
      text = (await a.sent()).find((e) => e.name === 'clipboardUpdate')!.payload.text;
    });
    await withClipboardPage(async (b) => {
      await b.page.evaluate((t) => ((window as any).__clip = t), text);
      await b.inject('seqActive', { value: true });
      await b.page.getByRole('tab', { name: 'Filter' }).click();
      await b.clearSent();
      await b.page.getByRole('button', { name: 'Paste pattern' }).click();
      await b.waitForSent('seqLengthUpdate', 1);
      const cut = await stepsSent(b, 'seqStepUpdate');
      expect(cut.slice(0, 4).map((s) => s.cutoff)).toEqual([0.9, 0.8, 0.7, 0.6]);
      expect(cut.every((s) => s.waveform === s.step % 3 && s.merge === (s.step === 1))).toBe(true);
      expect(await stepsSent(b, 'seqLengthUpdate')).toEqual([{ length: 4 }]);
      // The resonance row travelled with it (the page's defaults are equal on both sides: nothing to send).
      expect(JSON.parse(text).rows.resonance).toHaveLength(16);
      expect(await b.page.getByRole('slider', { name: 'Step 1 cutoff' }).getAttribute('aria-valuenow')).toBe('0.9');
    });
  });

  test.each([
    ['plain text', 'hello', 'The clipboard holds no step pattern. Nothing was pasted.'],
    ['a drive pattern', JSON.stringify({ format: 'kolvane-pattern', version: 1, kind: 'drive', length: 4, rows: {} }),
      'A drive pattern does not fit a filter strip. Nothing was pasted.'],
    ['a damaged pattern', JSON.stringify({ format: 'kolvane-pattern', version: 1, kind: 'filter', length: 4, rows: { cutoff: [1] } }),
      'The pattern is damaged. Nothing was pasted.'],
  ])('pasting %s does nothing and says so', async (_, junk, message) => {
    await withClipboardPage(async (d) => {
      await filterStrip(d, [0.1]);
      await d.page.evaluate((t) => ((window as any).__clip = t), junk);
      await d.clearSent();
      await d.page.getByRole('button', { name: 'Paste pattern' }).click();
      await d.page.getByRole('status').filter({ hasText: message }).waitFor();
      expect((await d.sentWithGroups()).map((e) => e.name)).toEqual(['clipboardRequest']);
    });
  });
});

describe('pattern transforms', () => {
  // A loop of four over 0.1 .. 0.4, steps 5.. at 0.5; step 2 merges with step 3.
  test.each([
    ['Rotate pattern right', 'Rotate Right Cutoff', [0.4, 0.1, 0.2, 0.3]],
    ['Rotate pattern left', 'Rotate Left Cutoff', [0.2, 0.3, 0.4, 0.1]],
    ['Reverse pattern', 'Reverse Cutoff', [0.4, 0.3, 0.2, 0.1]],
    ['Invert pattern', 'Invert Cutoff', [0.9, 0.8, 0.7, 0.6]],
  ])('%s rewrites the loop as one named step', async (button, stepName, expected) => {
    await withClipboardPage(async (d) => {
      await filterStrip(d, [0.1, 0.2, 0.3, 0.4]);
      await d.clearSent();
      await d.page.getByRole('button', { name: button, exact: true }).click();
      const sent = await d.sentWithGroups();
      expect(sent[0]).toEqual({ name: 'editGroupUpdate', payload: { open: true, name: stepName } });
      expect(sent.at(-1)).toEqual({ name: 'editGroupUpdate', payload: { open: false } });
      const shown = await Promise.all([1, 2, 3, 4, 5].map((i) =>
        d.page.getByRole('slider', { name: `Step ${i} cutoff` }).getAttribute('aria-valuenow')));
      expect(shown.map(Number)).toEqual([...expected, 0.5]);
      expect((await stepsSent(d, 'seqStepUpdate')).every((s) => s.step < 4)).toBe(true);
    });
  });
});
