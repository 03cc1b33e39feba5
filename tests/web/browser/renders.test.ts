// How much of the page a live tick renders: the native side sends meters,
// playheads and envelope values 15 times a second, and each must render only
// the components that show it. The page's own component tree runs in
// Chromium on a fake link, with every component render counted.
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
});
afterAll(async () => session?.close());

type Events = [string, unknown][];
const deliver = (events: Events) => page.evaluate((evs) => (window as any).probe.deliver(evs), events);
const takeRenders = (): Promise<Record<string, number>> => page.evaluate(() => (window as any).probe.takeRenders());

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

  test.each<[string, Events, Record<string, number>]>([
    ['new levels render the four meters only', [levels(0.5)] as Events, { LevelBar: 4 }],
    ['levels as they were render nothing', [levels(0.5)] as Events, {}],
    ['the shown sequencer stepping renders the column it leaves and the one it enters',
      [['seqPlayhead', { currentStep: 1 }]], { StepColumn: 2, StepNumber: 2 }],
    ['a sequencer that no strip shows stepping renders nothing',
      [['driveSeqPlayhead', { currentStep: 3 }], ['envSeqPlayhead2', { step: 5 }]], {}],
    ['an envelope value whose shown text changes renders that text only', [targetValues(0.4)] as Events, { ShownValue: 1 }],
    ['an envelope value that no control shows renders nothing',
      [['envTargetValues', { values: [0.9, 0.1, 1, 0.4, 1, 0.3, 0.2, 0.5, 0.5] }]], {}],
    ['a whole tick renders the sum of its parts, once',
      [levels(0.25), targetValues(0.6), ['seqPlayhead', { currentStep: 2 }], ['freezeSeqPlayhead', { step: 7 }]] as Events,
      { LevelBar: 4, ShownValue: 1, StepColumn: 2, StepNumber: 2 }],
  ])('%s', async (_, events, expected) => {
    await deliver(events);
    expect(await takeRenders()).toEqual(expected);
  });
});
