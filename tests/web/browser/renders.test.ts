// How much of the page a live tick renders: the native side sends meters,
// playheads and envelope values many times a second. Meters and playheads
// move their own elements and render nothing; an envelope value renders only
// the text that shows it. The page's own component tree runs in Chromium on a
// fake link, with every component render counted.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { repoRoot, startBrowser, type BrowserSession } from './harness';
import type { Page } from 'playwright-core';

const web = join(repoRoot, 'web');
const entry = fileURLToPath(new URL('./fixtures/render-probe.tsx', import.meta.url));

/**
 * Bundles the probe with the page's own sources and packages. The probe is
 * given a name inside web/src, so its imports resolve as the page's own do.
 */
async function buildProbe(): Promise<string> {
  const vite = await import(pathToFileURL(join(web, 'node_modules/vite/dist/node/index.js')).href);
  const asPageSource = join(web, 'src/render-probe.tsx');
  const out = await vite.build({
    configFile: false,
    root: web,
    mode: 'production',
    logLevel: 'silent',
    plugins: [{
      name: 'render-probe',
      enforce: 'pre',
      resolveId: (id: string) => (id === asPageSource ? id : null),
      load: (id: string) => (id === asPageSource ? readFileSync(entry, 'utf8') : null),
    }],
    resolve: { alias: { '@src': join(web, 'src') } },
    esbuild: { jsx: 'automatic', jsxImportSource: 'preact' },
    build: { write: false, minify: false, lib: { entry: asPageSource, formats: ['iife'], name: 'renderProbe' } },
  });
  return (Array.isArray(out) ? out[0] : out).output[0].code;
}

let session: BrowserSession;
let page: Page;
beforeAll(async () => {
  const code = await buildProbe();
  session = await startBrowser();
  page = await session.browser.newPage({ viewport: { width: 920, height: 1050 } });
  await page.setContent('<div id="root"></div>');
  await page.addScriptTag({ content: code });
  // The page's own style sheet, which a meter needs to draw in the screen's pixels. It comes after
  // the page has started, as it can in the web view: the meters first have no size to measure.
  await page.addStyleTag({ content: readFileSync(join(web, 'src/styles/page.css'), 'utf8') });
});
afterAll(async () => session?.close());

type Events = [string, unknown][];
const deliver = (events: Events) => page.evaluate((evs) => (window as any).probe.deliver(evs), events);
const takeRenders = (): Promise<Record<string, number>> => page.evaluate(() => (window as any).probe.takeRenders());
/** What the filter strip shows: the lit column and step number. */
const shown = () => page.evaluate(() => ({
  column: [...document.querySelectorAll('.col-bg.is-playing')].map((e) => e.getAttribute('data-col')),
  number: [...document.querySelectorAll('.num.is-playing')].map((e) => e.textContent),
}));
/** Whether each meter shows its level: its fill within one of the screen's pixels of the level's share of its track. */
const metersShow = (levels: number[]) => page.evaluate((lv) =>
  [...document.querySelectorAll<HTMLElement>('.level-fill')].map((e, i) => {
    const track = e.parentElement!.getBoundingClientRect().width;
    const pixel = track / Math.max(1, Math.round(track * window.devicePixelRatio));
    return Math.abs(e.getBoundingClientRect().width - lv[i] * track) <= pixel + 1e-6;
  }), levels);
type View = Partial<Awaited<ReturnType<typeof shown>>> & { levels?: number[] };

const levels = (v: number) => ['audioAnalysis', { inputL: v, inputR: v, outputL: v, outputR: v, bpm: 120, driveClipping: false }];
const targetValues = (drive: number) => ['envTargetValues', { values: [0.5, 0.5, 1, drive, 1, 0, 0, 0.5, 0.5] }];

describe('a live tick', () => {
  beforeAll(async () => {
    // The filter runs its sequencer, its strip open; envelope 1 drives the saturation's drive,
    // which the saturation tile shows.
    await deliver([
      ['seqActive', { value: true }],
      ['envSeqActive', { value: true }],
      ['envTargetSatDrive', { value: true }],
      ['seqPlayhead', { currentStep: 0 }],
      levels(0.1),
      targetValues(0.2),
    ] as Events);
    await takeRenders();
  });

  test.each<[string, Events, Record<string, number>, View]>([
    ['new levels render nothing and move the four meters', [levels(0.5)] as Events, {}, { levels: Array(4).fill(0.5) }],
    ['levels as they were render nothing', [levels(0.5)] as Events, {}, { levels: Array(4).fill(0.5) }],
    ['the shown sequencer stepping renders nothing and moves the lit column and number',
      [['seqPlayhead', { currentStep: 1 }]], {}, { column: ['1'], number: ['2'] }],
    ['a sequencer that no strip shows stepping renders nothing',
      [['driveSeqPlayhead', { currentStep: 3 }], ['envSeqPlayhead2', { step: 5 }]], {}, { column: ['1'] }],
    ['an envelope value whose shown text changes renders that text only', [targetValues(0.4)] as Events, { ShownValue: 1 }, {}],
    ['an envelope value that no control shows renders nothing',
      [['envTargetValues', { values: [0.9, 0.1, 1, 0.4, 1, 0.3, 0.2, 0.5, 0.5] }]], {}, {}],
    ['a whole tick renders the text that changed, once',
      [levels(0.25), targetValues(0.6), ['seqPlayhead', { currentStep: 2 }], ['freezeSeqPlayhead', { step: 7 }]] as Events,
      { ShownValue: 1 }, { levels: Array(4).fill(0.25), column: ['2'], number: ['3'] }],
    ['a live frame carrying a whole tick does the same',
      [['liveFrame', {
        audioAnalysis: { inputL: 0.125, outputR: 0.5 },
        envTargetValues: { values: [0.5, 0.5, 1, 0.8, 1, 0, 0, 0.5, 0.5] },
        seqPlayhead: { currentStep: 3 },
        envSeqPlayhead3: { step: 1 },
      }], ['liveFrame', { audioAnalysis: {} }]], // its levels show with the next frame, which moves no playhead
      { ShownValue: 1 }, { levels: [0.125, 0.25, 0.25, 0.5], column: ['3'], number: ['4'] }],
    ['the sound behind the shown strip renders nothing',
      [['liveFrame', { stepScope: { filter: { at: 4, pre: [-30, 30, -20, 25], post: [-10, 12, -8, 8] } } }]], {}, {}],
    ['trigger readings render nothing, a new count included',
      [['liveFrame', { triggerState: { level: 6, count: 1 } }], ['liveFrame', { triggerState: { level: 10.5, count: 2 } }]], {}, {}],
  ])('%s', async (_, events, expected, { levels: lv, ...view }) => {
    await deliver(events);
    expect(await takeRenders()).toEqual(expected);
    expect(await shown()).toMatchObject(view);
    if (lv) expect(await metersShow(lv)).toEqual(lv.map(() => true));
  });

  test('a meter writes to its elements only when its fill would cover another pixel', async () => {
    // Every attribute write on the meters, the fills' style included, is a record.
    type Counted = { meterObserver: MutationObserver; meterWrites: number };
    await page.evaluate(() => {
      const w = window as unknown as Counted;
      w.meterWrites = 0;
      w.meterObserver = new MutationObserver((records) => { w.meterWrites += records.length; });
      for (const e of document.querySelectorAll('.level, .level-fill')) w.meterObserver.observe(e, { attributes: true });
    });
    /** The writes since the last call. */
    const writes = () => page.evaluate(() => {
      const w = window as unknown as Counted;
      const n = w.meterWrites + w.meterObserver.takeRecords().length;
      w.meterWrites = 0;
      return n;
    });
    const pixel = await page.evaluate(() => {
      const track = document.querySelector('.level-track')!.getBoundingClientRect().width;
      return 1 / Math.max(1, Math.round(track * window.devicePixelRatio));
    });
    await deliver([levels(0.5)] as Events);
    await writes();
    // A third of a pixel up, then back: the same pixels, nothing written.
    await deliver([levels(0.5 + pixel / 3)] as Events);
    await deliver([levels(0.5)] as Events);
    expect(await writes()).toBe(0);
    // A pixel more: each fill's scale and each meter's value, once.
    await deliver([levels(0.5 + pixel)] as Events);
    expect(await writes()).toBe(8);
    expect(await metersShow(Array(4).fill(0.5 + pixel))).toEqual([true, true, true, true]);
    await page.evaluate(() => (window as unknown as Counted).meterObserver.disconnect());
  });

  test('a render of the strip keeps the playhead where it is', async () => {
    // The strip renders again for a new step value; the column it redraws keeps its light.
    await deliver([['seqState', Array.from({ length: 16 }, (_, i) => ({ cutoff: i / 16, waveform: 1, merge: i === 3 }))]]);
    expect(await takeRenders()).toMatchObject({ StepStrip: 1 });
    expect(await shown()).toMatchObject({ column: ['3'], number: ['4'] });
  });

  test('the pattern bar renders for a new pattern state only, and nothing around it does', async () => {
    const bank = (playing: number): Events => [['patternBankState', {
      playing, queued: -1, edited: playing, follow: true, timing: 0, noteBase: 36, differs: Array.from({ length: 12 }, (_, i) => i === 3),
    }]];
    await deliver(bank(2));
    expect(await takeRenders()).toEqual({ PatternBar: 1, Slots: 1, EditStepper: 1 });
    await deliver([...bank(2), levels(0.3), ['seqPlayhead', { currentStep: 4 }]] as Events);
    expect(await takeRenders()).toEqual({});
  });
});
