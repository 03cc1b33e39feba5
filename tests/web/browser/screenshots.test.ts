// Full-page screenshots at the design size and at the smallest window scale,
// saved under out/ for a person to look at, plus a layout check that no
// control spills outside the page or over its neighbours.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { artifactsDir, openPage, startBrowser, type BrowserSession, type PageDriver } from './harness';

let session: BrowserSession;
beforeAll(async () => {
  session = await startBrowser();
  mkdirSync(artifactsDir, { recursive: true });
});
afterAll(async () => session?.close());

const SIZES = [
  { name: '100', width: 920, height: 1050 },
  { name: '50', width: 460, height: 525 },
];

const CATALOG = {
  presets: [
    { id: 'factory:init', name: 'Init', source: 'factory', category: 'Essentials', author: 'Norrvik', description: 'Clean starting point', readOnly: true },
    { id: 'factory:gentle-glue', name: 'Gentle Glue', source: 'factory', category: 'Essentials', author: 'Norrvik', description: 'Subtle filtering', readOnly: true },
    { id: 'factory:silk-current', name: 'Silk Current', source: 'factory', category: 'Movement', author: 'Norrvik', description: 'Low-pass current', readOnly: true },
    { id: 'user:Night Bus', name: 'Night Bus', source: 'user', category: 'User', author: '', description: '', readOnly: false },
  ],
  currentPresetId: 'factory:gentle-glue',
  dirty: true,
};

const go = (tab: string) => async (d: PageDriver) => d.page.getByRole('tab', { name: tab, exact: true }).click();

/** Every tab, in its global face and its sequencer (or follower) face. */
const VIEWS: { name: string; setup: (d: PageDriver) => Promise<void> }[] = [
  {
    name: 'filter-global',
    setup: async (d) => {
      await d.inject('presetCatalog', CATALOG);
      await d.inject('envTargetFilterCutoff', { value: true });
      await d.inject('envSeqActive', { value: true });
      await d.inject('envTargetValues', { values: [0.7, 0, 0, 0, 0, 0, 0, 0, 0] });
    },
  },
  {
    name: 'filter-seq',
    setup: async (d) => {
      await d.inject('seqActive', { value: true });
      await d.inject('seqState', Array.from({ length: 16 }, (_, i) => ({ cutoff: 0.2 + 0.04 * i, waveform: i % 6, merge: i === 2 || i === 3 })));
      await d.inject('seqPlayhead', { currentStep: 5 });
    },
  },
  {
    // The sound behind the steps, and the master section's trigger at its widest: a sidechain that is not routed.
    name: 'filter-seq-sound',
    setup: async (d) => {
      await d.inject('sequencingState', { songLock: true, noteRetrigger: false, trigger: 'sidechain', triggerThreshold: 12.5, swing: 0.35 });
      await d.inject('seqActive', { value: true });
      await d.inject('seqLengthState', { length: 12 });
      const level = (c: number) => Math.round(58 * Math.abs(Math.sin(c / 5)));
      await d.inject('liveFrame', {
        stepScope: {
          filter: {
            at: 0,
            pre: Array.from({ length: 64 }, (_, c) => [-level(c), level(c)]).flat(),
            post: Array.from({ length: 64 }, (_, c) => [-Math.round(level(c) * (c % 8) / 8), Math.round(level(c) * (c % 8) / 8)]).flat(),
          },
        },
        seqPlayhead: { currentStep: 5 },
      });
    },
  },
  {
    name: 'saturation-global',
    setup: async (d) => {
      await d.inject('envTargetSatDrive2', { value: true });
      await d.inject('envSeqActive2', { value: true });
      await d.inject('envTargetValues', { values: [0, 0, 0, 0.42, 0, 0, 0, 0, 0] });
      await d.inject('audioAnalysis', { driveClipping: true });
      await go('Saturation')(d);
    },
  },
  {
    name: 'drive-seq',
    setup: async (d) => {
      await d.inject('driveSeqActive', { value: true });
      await d.inject('driveSeqState', Array.from({ length: 16 }, (_, i) => ({ drive: (i % 5) / 5, waveform: i % 6, satType: i % 4, merge: i === 6 })));
      await go('Saturation')(d);
    },
  },
  {
    name: 'resonator-global',
    setup: async (d) => {
      await d.inject('resGlobalActive', { value: true });
      await d.inject('resType', { scaledValue: 3 });
      await go('Resonator')(d);
    },
  },
  {
    name: 'resonator-seq',
    setup: async (d) => {
      await d.inject('resSeqActive', { value: true });
      await go('Resonator')(d);
    },
  },
  {
    name: 'freeze-global',
    setup: async (d) => {
      await d.inject('freezeGlobalActive', { value: true });
      await d.inject('freezeGlobalWet', { scaledValue: 0.6 });
      await go('Freeze')(d);
    },
  },
  {
    name: 'freeze-seq',
    setup: async (d) => {
      await d.inject('freezeSeqActive', { value: true });
      await d.inject('freezeSeqState', Array.from({ length: 16 }, (_, i) => ({ wet: (i % 4) / 4, waveform: 0, merge: false, reverse: i % 3 === 0 })));
      await d.inject('freezeSeqLengthState', { length: 12 });
      await go('Freeze')(d);
    },
  },
  {
    name: 'envelope-seq',
    setup: async (d) => {
      await d.inject('envTargetFilterCutoff', { value: true });
      await d.inject('envTargetSatMix', { value: true });
      await d.inject('envSeqActive', { value: true });
      await go('Envelope')(d);
    },
  },
  {
    name: 'envelope-follower',
    setup: async (d) => {
      await d.inject('envSourceMode', { scaledValue: 1 });
      await d.inject('envExternalOut', { value: true });
      await d.inject('envSeqActive', { value: true });
      await d.inject('envTargetResMix', { value: true });
      await go('Envelope')(d);
      const env = Array.from({ length: 128 }, (_, k) => 0.35 + 0.3 * Math.sin(k / 9));
      const inp = Array.from({ length: 128 }, (_, k) => Math.abs(Math.sin(k / 5)) * 0.8);
      await d.inject('envFollowScope', { env, in: inp });
    },
  },
  {
    name: 'pattern-bank',
    setup: async (d) => {
      await d.inject('patternBankState', {
        playing: 2, queued: 6, edited: 4, follow: false, timing: 2, noteBase: 48,
        differs: Array.from({ length: 12 }, (_, i) => [1, 2, 4, 11].includes(i)),
      });
      await d.page.getByRole('button', { name: 'Pattern options' }).click();
      await d.inject('patternPasteResult', { ok: false, error: 'The clipboard holds no pattern.' });
    },
  },
  {
    name: 'preset-list',
    setup: async (d) => {
      await d.inject('presetCatalog', CATALOG);
      await d.page.getByTestId('preset-selector').click();
    },
  },
  {
    name: 'preset-save',
    setup: async (d) => {
      await d.inject('presetCatalog', CATALOG);
      await d.page.getByRole('button', { name: 'Save', exact: true }).click();
      await d.inject('presetOperationResult', { operation: 'save', ok: false, presetId: '', error: 'Enter a valid preset name.', needsOverwrite: false });
    },
  },
  {
    name: 'preset-confirm',
    setup: async (d) => {
      await d.inject('presetCatalog', CATALOG);
      await d.page.getByRole('button', { name: 'Next preset' }).click();
    },
  },
];

/** Visible controls that leave the page box or overlap a sibling control. */
async function layoutFaults(d: PageDriver): Promise<string[]> {
  return d.page.evaluate(() => {
    const faults: string[] = [];
    const page = document.querySelector('.page')!.getBoundingClientRect();
    const controls = [...document.querySelectorAll('button, input, [role="slider"], .readout, .stepper-value, .tile, .level, .status, .tempo, .tile-line, .dots, .hint, .scope-plot, .preset-error, .question, .bank-note')]
      .filter((el) => (el as HTMLElement).offsetParent !== null && getComputedStyle(el).display !== 'contents');
    const name = (el: Element) => `${el.tagName.toLowerCase()}.${(el as HTMLElement).className}:${(el.getAttribute('aria-label') ?? el.textContent ?? '').trim().slice(0, 24)}`;
    for (const el of controls) {
      const r = el.getBoundingClientRect();
      if (r.width === 0 || r.height === 0) continue;
      if (r.left < page.left - 0.5 || r.right > page.right + 0.5 || r.top < page.top - 0.5 || r.bottom > page.bottom + 0.5) {
        faults.push(`outside page: ${name(el)}`);
      }
      for (let a = el.parentElement; a && a !== document.body; a = a.parentElement) {
        const st = getComputedStyle(a);
        if (st.overflowX === 'visible' && st.overflowY === 'visible') continue;
        const c = a.getBoundingClientRect();
        if (r.left < c.left - 0.5 || r.right > c.right + 0.5 || r.top < c.top - 0.5 || r.bottom > c.bottom + 0.5) {
          faults.push(`clipped by ${a.className}: ${name(el)}`);
          break;
        }
      }
      if (el instanceof HTMLElement && el.scrollWidth > el.clientWidth + 1 && el.tagName === 'BUTTON') {
        faults.push(`text cut off: ${name(el)}`);
      }
    }
    const boxes = controls.filter((el) => el.tagName === 'BUTTON' || el.tagName === 'INPUT' || el.getAttribute('role') === 'slider').map((el) => ({ el, r: el.getBoundingClientRect() }));
    for (let a = 0; a < boxes.length; a++) {
      for (let b = a + 1; b < boxes.length; b++) {
        const A = boxes[a].r;
        const B = boxes[b].r;
        if (boxes[a].el.contains(boxes[b].el) || boxes[b].el.contains(boxes[a].el)) continue;
        // The preset list and the pattern menu are popups: they may cover the page below them.
        const popup = '.preset-dropdown, .bank-menu';
        if (!!boxes[a].el.closest(popup) !== !!boxes[b].el.closest(popup)) continue;
        const w = Math.min(A.right, B.right) - Math.max(A.left, B.left);
        const h = Math.min(A.bottom, B.bottom) - Math.max(A.top, B.top);
        if (w > 1.5 && h > 1.5) faults.push(`overlap: ${name(boxes[a].el)} / ${name(boxes[b].el)}`);
      }
    }
    return faults;
  });
}

describe('screenshots', () => {
  for (const size of SIZES) {
    for (const view of VIEWS) {
      test(`${view.name} at ${size.name}%`, async () => {
        const d = await openPage(session, { connected: true, width: size.width, height: size.height });
        try {
          await view.setup(d);
          await d.page.evaluate(() => document.fonts.ready);
          await d.page.screenshot({ path: join(artifactsDir, `${view.name}-${size.name}.png`) });
          expect(await layoutFaults(d)).toEqual([]);
        } finally {
          await d.close();
        }
      });
    }
  }

  test('standalone at 100%', async () => {
    const d = await openPage(session, { connected: false });
    try {
      await d.page.screenshot({ path: join(artifactsDir, 'standalone-100.png') });
      expect(await layoutFaults(d)).toEqual([]);
    } finally {
      await d.close();
    }
  });
});
