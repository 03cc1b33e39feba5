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

const VIEWS: { name: string; setup: (d: PageDriver) => Promise<void> }[] = [
  { name: 'filter-global', setup: async () => {} },
  {
    name: 'filter-seq',
    setup: async (d) => {
      await d.inject('seqActive', { value: true });
      await d.inject('seqState', Array.from({ length: 16 }, (_, i) => ({ cutoff: 0.2 + 0.04 * i, waveform: i % 6, merge: i === 2 || i === 3 })));
      await d.inject('seqPlayhead', { currentStep: 5 });
    },
  },
  {
    name: 'drive-seq',
    setup: async (d) => {
      await d.inject('driveSeqActive', { value: true });
      await d.inject('driveSeqState', Array.from({ length: 16 }, (_, i) => ({ drive: (i % 5) / 5, waveform: i % 6, satType: i % 4, merge: i === 6 })));
      await d.page.getByRole('tab', { name: 'Saturation' }).click();
    },
  },
  {
    name: 'freeze-seq',
    setup: async (d) => {
      await d.inject('freezeSeqActive', { value: true });
      await d.inject('freezeSeqState', Array.from({ length: 16 }, (_, i) => ({ wet: (i % 4) / 4, waveform: 0, merge: false, reverse: i % 3 === 0 })));
      await d.inject('freezeSeqLengthState', { length: 12 });
      await d.page.getByRole('tab', { name: 'Freeze' }).click();
    },
  },
  {
    name: 'resonator-seq',
    setup: async (d) => {
      await d.inject('resSeqActive', { value: true });
      await d.page.getByRole('tab', { name: 'Resonator' }).click();
    },
  },
  {
    name: 'envelope',
    setup: async (d) => {
      await d.inject('envTargetFilterCutoff', { value: true });
      await d.inject('envSeqActive', { value: true });
      await d.page.getByRole('tab', { name: 'Envelope' }).click();
    },
  },
];

/** Visible controls that leave the page box or overlap a sibling control. */
async function layoutFaults(d: PageDriver): Promise<string[]> {
  return d.page.evaluate(() => {
    const faults: string[] = [];
    const page = document.querySelector('.page')!.getBoundingClientRect();
    const controls = [...document.querySelectorAll('button, input, [role="slider"], .readout, .stepper-value, .tile, .level, .status, .tempo, .tile-line, .placeholder, .dots')]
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
