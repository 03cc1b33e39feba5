// The sound of the loop's last pass behind the step strips, drawn from the
// native side's "stepScope" frames against the fake backend.
import { startBrowser, withPage, type BrowserSession, type PageDriver } from './harness';

let session: BrowserSession;
beforeAll(async () => {
  session = await startBrowser();
});
afterAll(async () => session?.close());

/** `count` columns from `at`, each ±40 in and ±20 out. */
const run = (at: number, count: number) => ({
  at,
  pre: Array.from({ length: count }, () => [-40, 40]).flat(),
  post: Array.from({ length: count }, () => [-20, 20]).flat(),
});

/**
 * What the strip's canvas shows: its `data-columns`, and the steps (counted
 * from 1) under its first and its last painted pixel; 0 for a blank canvas.
 */
const drawn = (d: PageDriver, strip = '.steps') => d.page.evaluate((sel) => {
  const canvas = document.querySelector<HTMLCanvasElement>(`${sel} .step-scope canvas`);
  if (!canvas) return null;
  const { data } = canvas.getContext('2d')!.getImageData(0, 0, canvas.width, canvas.height);
  let first = Infinity;
  let last = -1;
  for (let i = 3; i < data.length; i += 4) {
    if (data[i] === 0) continue;
    const x = ((i - 3) / 4) % canvas.width;
    first = Math.min(first, x);
    last = Math.max(last, x);
  }
  const box = canvas.getBoundingClientRect();
  const col = (n: number) => document.querySelector(`${sel} [data-col="${n}"]`)!.getBoundingClientRect();
  const scale = canvas.width / box.width;
  // A pixel counts where its centre is.
  const step = (x: number) => (last < 0 ? 0 : Math.floor(((x + 0.5) / scale + box.left - col(0).left) / (col(1).left - col(0).left)) + 1);
  return { columns: canvas.getAttribute('data-columns'), steps: [step(first), step(last)] };
}, strip);

describe('sound behind the steps', () => {
  test('a frame draws the strip\'s columns up to its loop length; "Show sound" hides and shows it again', async () => {
    await withPage(session, async (d) => {
      const p = d.page;
      await d.injectAll([['seqActive', { value: true }], ['seqLengthState', { length: 12 }]]);
      // Nothing received: nothing drawn.
      expect(await drawn(d)).toEqual({ columns: '0', steps: [0, 0] });

      await d.inject('liveFrame', { stepScope: { filter: run(0, 64) }, seqPlayhead: { currentStep: 3 } });
      // Twelve steps of four columns.
      expect(await drawn(d)).toEqual({ columns: '48', steps: [1, 12] });

      // Other strips' sound and a malformed run leave it as it is; a longer loop shows what was kept.
      await d.inject('liveFrame', { stepScope: { drive: run(0, 4), filter: { at: 60, pre: [0, 1, 2], post: [0, 1, 2] } } });
      expect((await drawn(d))!.columns).toBe('48');
      await d.inject('seqLengthState', { length: 16 });
      expect(await drawn(d)).toEqual({ columns: '64', steps: [1, 16] });

      const toggle = p.getByRole('button', { name: 'Show sound' });
      expect(await toggle.getAttribute('aria-pressed')).toBe('true');
      await d.clearSent();
      await toggle.click();
      expect(await toggle.getAttribute('aria-pressed')).toBe('false');
      expect(await drawn(d)).toBeNull();
      // Columns that arrive while it is hidden are kept for when it shows again.
      await d.inject('liveFrame', { stepScope: { filter: { at: 0, pre: [0, 0], post: [0, 0] } } });
      await toggle.click();
      expect(await drawn(d)).toEqual({ columns: '64', steps: [1, 16] });
      expect(await d.sent()).toEqual([]);

      // Each strip has its own sound and its own choice.
      await d.inject('driveSeqActive', { value: true });
      await p.getByRole('tab', { name: 'Saturation' }).click();
      expect((await drawn(d))!.columns).toBe('4');
      await p.getByRole('button', { name: 'Show sound' }).click();
      await p.getByRole('tab', { name: 'Filter' }).click();
      expect((await drawn(d))!.columns).toBe('64');
    });
  });

  test('the envelope strips and the resonator grid draw theirs', async () => {
    await withPage(session, async (d) => {
      const p = d.page;
      await d.inject('liveFrame', { stepScope: { env2: run(8, 8), resonator: run(0, 2) } });
      await p.getByRole('tab', { name: 'Envelope' }).click();
      expect((await drawn(d))!.columns).toBe('0');
      await p.getByRole('tab', { name: 'ENV 2' }).click();
      expect(await drawn(d)).toEqual({ columns: '8', steps: [3, 4] });

      await d.inject('resSeqActive', { value: true });
      await p.getByRole('tab', { name: 'Resonator' }).click();
      expect(await drawn(d, '.res-grid')).toEqual({ columns: '2', steps: [1, 1] });
    });
  });
});
