// The built page in Chromium, standalone and connected to a fake native backend.
import { openPage, startBrowser, type BrowserSession, type PageDriver } from './harness';

let session: BrowserSession;
beforeAll(async () => {
  session = await startBrowser();
});
afterAll(async () => session?.close());

async function withPage(connected: boolean, fn: (d: PageDriver) => Promise<void>, size?: { width: number; height: number }) {
  const d = await openPage(session, { connected, ...size });
  try {
    await fn(d);
  } finally {
    await d.close();
  }
}

/**
 * Whether each meter shows its level: a meter fills the whole pixels nearest to
 * its level, so its fill is within one pixel of the level's share of the track.
 */
const metersShow = (p: PageDriver['page'], levels: number[]) =>
  p.locator('.level-fill').evaluateAll((els, lv) => els.map((e, i) => {
    const track = e.parentElement!.getBoundingClientRect().width;
    const pixel = track / Math.max(1, Math.round(track * window.devicePixelRatio));
    return Math.abs(e.getBoundingClientRect().width - lv[i] * track) <= pixel + 1e-6;
  }), levels);

const seqState = (f: (i: number) => Partial<{ cutoff: number; waveform: number; merge: boolean; probability: number; ratchet: number }>) =>
  Array.from({ length: 16 }, (_, i) => ({ cutoff: 0.5, waveform: 0, merge: false, ...f(i) }));

describe('standalone', () => {
  test('shows its own defaults, no size selector, and the strips still work', async () => {
    await withPage(false, async (d) => {
      const p = d.page;
      await expect(p.getByTestId('link-status').textContent()).resolves.toBe('○ standalone');
      expect(await p.getByRole('group', { name: 'Window size' }).count()).toBe(0);
      expect(await p.getByTestId('tempo').textContent()).toBe('120.0 BPM');
      expect(await p.locator('.limiter .readout').allTextContents()).toEqual(['+0.0 dB', '0.0 dB']);
      await p.getByRole('button', { name: '▶ Step Seq' }).click();
      await p.getByRole('button', { name: 'Set loop length to 4' }).click();
      expect(await p.locator('.num.is-loop-end').textContent()).toBe('4');
      await p.getByRole('tab', { name: 'Envelope' }).click();
      expect(await p.getByRole('button', { name: 'Export MIDI' }).count()).toBe(0);
    });
  });
});

describe('connected', () => {
  test('announces itself and shows the size selector for the current window height', async () => {
    await withPage(true, async (d) => {
      const p = d.page;
      expect(await p.getByTestId('link-status').textContent()).toBe('● connected');
      expect(await d.sent()).toEqual([{ name: 'envUiInstance', payload: { index: -1 } }, { name: 'presetListRequest', payload: {} }]);
      const size = p.getByRole('group', { name: 'Window size' });
      expect(await size.locator('.is-on').textContent()).toBe('100');
      await d.clearSent();
      await size.getByRole('button', { name: '65' }).click();
      expect(await d.sent()).toEqual([{ name: 'uiScaleUpdate', payload: { scale: 0.65 } }]);
    });
    await withPage(true, async (d) => {
      expect(await d.page.locator('.size .is-on').textContent()).toBe('80');
    }, { width: 736, height: 860 });
  });

  test('on a 2x screen the page tells the native side its scale once; at 1x it says nothing of it', async () => {
    const d = await openPage(session, { connected: true, deviceScaleFactor: 2 });
    try {
      const scales = (await d.sent()).filter((e) => e.name === 'displayScaleUpdate');
      expect(scales).toEqual([{ name: 'displayScaleUpdate', payload: { devicePixelRatio: 2 } }]);
    } finally {
      await d.close();
    }
  });

  test('offers 125 and 150 only when the native side says the screen has room, and lights them at their heights', async () => {
    await withPage(true, async (d) => {
      const size = d.page.getByRole('group', { name: 'Window size' });
      expect(await size.getByRole('button').allTextContents()).toEqual(['50', '65', '80', '100']);
      await d.inject('uiScaleRangeState', { largest: 1.25 });
      expect(await size.getByRole('button').allTextContents()).toEqual(['50', '65', '80', '100', '125']);
      await d.inject('uiScaleRangeState', { largest: 1.5 });
      await d.clearSent();
      await size.getByRole('button', { name: '150' }).click();
      expect(await d.sent()).toEqual([{ name: 'uiScaleUpdate', payload: { scale: 1.5 } }]);
      await d.inject('uiScaleRangeState', { largest: 'huge' });
      expect(await size.getByRole('button').count()).toBe(6);
    });
    await withPage(true, async (d) => {
      await d.inject('uiScaleRangeState', { largest: 1.5 });
      expect(await d.page.locator('.size .is-on').textContent()).toBe('125');
    }, { width: 1150, height: 1312 });
  });

  test('a full state push updates every shown control and nothing is echoed', async () => {
    await withPage(true, async (d) => {
      const p = d.page;
      await d.clearSent();
      await d.injectAll([
        ['mix', { scaledValue: 0.8 }],
        ['timeDivision', { scaledValue: 10 }],
        ['limiterEnabled', { value: true }],
        ['limiterCeiling', { scaledValue: 0.5 }],
        ['limiterDrive', { scaledValue: 0.5 }],
        ['limiterType', { scaledValue: 1 }],
        ['seqActive', { value: true }],
        ['driveSeqActive', { value: true }],
        ['driveSeqState', Array.from({ length: 16 }, (_, i) => ({ drive: i / 20, waveform: 1, satType: 2, merge: false }))],
        ['driveSeqLengthState', { length: 6 }],
        ['seqState', seqState((i) => ({ cutoff: i / 16, merge: i === 2 }))],
        ['seqLengthState', { length: 9 }],
        ['envSeqActive2', { value: true }],
        ['envCCNumber2', { ccNumber: 20 }],
        ['envTargetFilterMix2', { value: true }],
        ['envTargetValues', { values: [0, 0, 0.4, 0, 0, 0, 0, 0, 0] }],
        ['tabOrderState', { order: 'resonator,freeze,filter,saturation' }],
        ['audioAnalysis', { inputL: 0.5, inputR: 0.25, outputL: 1, outputR: 0, bpm: 128, driveClipping: false }],
      ]);
      expect(await p.locator('.transport-main .readout').textContent()).toBe('80%');
      expect(await p.locator('.transport-main .stepper-value').textContent()).toBe('1/8T');
      expect(await p.locator('.limiter .readout').allTextContents()).toEqual(['+6.0 dB', '-6.0 dB']);
      expect(await p.getByRole('button', { name: 'Hard Limit' }).getAttribute('aria-pressed')).toBe('true');
      expect(await p.getByRole('button', { name: 'Soft Clip' }).isEnabled()).toBe(true);
      expect(await p.getByTestId('tempo').textContent()).toBe('128.0 BPM');
      // Each meter fills its share of the track, as drawn.
      expect(await metersShow(p, [0.5, 0.25, 1, 0])).toEqual([true, true, true, true]);
      expect(await p.locator('.tabbar .tab').allTextContents()).toEqual(['Resonator', 'Freeze', 'Filter', 'Saturation', 'Envelope']);
      expect(await p.locator('.chip').nth(1).getAttribute('title')).toBe('ENV 2 · CC 20 · Seq 16');
      expect(await p.locator('.chip.is-on').allTextContents()).toEqual(['2']);

      // The filter tab shows its strip with the pushed steps and length.
      await p.getByRole('tab', { name: 'Filter' }).click();
      expect(await p.getByRole('slider', { name: 'Step 5 cutoff' }).getAttribute('aria-valuenow')).toBe('0.25');
      expect(await p.locator('.num.is-loop-end').textContent()).toBe('9');
      expect(await p.getByRole('slider', { name: 'Step 4 cutoff' }).getAttribute('aria-disabled')).toBe('true');
      expect(await p.getByRole('button', { name: 'Step 4 waveform' }).getAttribute('title')).toBe('Controlled by group leader');
      expect(await p.getByRole('checkbox', { name: 'Step 10 merge' }).isDisabled()).toBe(true);

      // A strip that was never shown when its state arrived still shows it.
      await p.getByRole('tab', { name: 'Saturation' }).click();
      expect(await p.getByRole('slider', { name: 'Step 3 drive' }).getAttribute('aria-valuenow')).toBe('0.1');
      expect(await p.getByRole('button', { name: 'Step 3 saturation type' }).textContent()).toBe('Dist');
      expect(await p.locator('.num.is-loop-end').textContent()).toBe('6');

      expect((await d.sent()).filter((e) => e.name !== 'envUiInstance')).toEqual([]);
    });
  });

  test('editing a step sends one step event with the complete record', async () => {
    await withPage(true, async (d) => {
      const p = d.page;
      await d.inject('seqActive', { value: true });
      await d.inject('seqState', seqState((i) => ({ cutoff: 0.1, waveform: i === 2 ? 4 : 1, merge: i === 2 })));
      await p.getByRole('tab', { name: 'Filter' }).click();
      await d.clearSent();

      const fader = p.getByRole('slider', { name: 'Step 3 cutoff' });
      const box = (await fader.boundingBox())!;
      await p.mouse.click(box.x + box.width / 2, box.y + box.height * 0.25);
      const sent = await d.sent();
      expect(sent).toHaveLength(1);
      expect(sent[0].name).toBe('seqStepUpdate');
      expect(Object.keys(sent[0].payload).sort()).toEqual(['cutoff', 'merge', 'probability', 'ratchet', 'step', 'waveform']);
      expect(sent[0].payload).toMatchObject({ step: 2, waveform: 4, merge: true });
      expect(sent[0].payload.cutoff).toBeCloseTo(0.75, 1);

      await d.clearSent();
      await p.getByRole('button', { name: 'Step 3 waveform' }).click();
      await p.getByRole('button', { name: 'Step 3 waveform' }).click();
      await p.getByRole('checkbox', { name: 'Step 3 merge' }).click();
      const wf = (await d.sent()).map((e) => [e.name, e.payload.waveform, e.payload.merge]);
      expect(wf).toEqual([['seqStepUpdate', 5, true], ['seqStepUpdate', 0, true], ['seqStepUpdate', 0, false]]);

      // The resonance view edits the parallel row with its own event.
      await d.clearSent();
      await p.getByRole('button', { name: 'RES', exact: true }).click();
      await p.getByRole('slider', { name: 'Step 1 resonance' }).focus();
      await p.keyboard.press('ArrowUp');
      expect(await d.sent()).toEqual([{ name: 'resStepUpdate', payload: { step: 0, resonance: 0.26, waveform: 0, merge: false, probability: 1, ratchet: 1 } }]);
    });
  });

  test('the chance row and the sequencing switches send complete records and both switches', async () => {
    await withPage(true, async (d) => {
      const p = d.page;
      await d.inject('seqActive', { value: true });
      await d.inject('seqState', seqState((i) => ({ cutoff: 0.1, waveform: 1, merge: i === 4, probability: i === 2 ? 0.5 : 1, ratchet: 1 })));
      await d.inject('sequencingState', { songLock: true, noteRetrigger: false });
      await p.getByRole('tab', { name: 'Filter' }).click();
      expect(await p.getByRole('button', { name: 'Step 3 probability' }).textContent()).toBe('50');
      expect(await p.getByRole('button', { name: 'Song position lock' }).getAttribute('aria-pressed')).toBe('true');
      expect(await p.getByRole('button', { name: 'Step 6 probability' }).isDisabled()).toBe(true); // follows step 5's group
      await d.clearSent();

      await p.getByRole('button', { name: 'Step 3 probability' }).click();
      await p.getByRole('button', { name: 'Step 3 ratchet' }).click();
      await p.getByRole('group', { name: 'Trigger source' }).getByRole('button', { name: 'MIDI', exact: true }).click();
      expect((await d.sent()).map((e) => [e.name, e.payload.step, e.payload.probability, e.payload.ratchet, e.payload.noteRetrigger])).toEqual([
        ['seqStepUpdate', 2, 0.25, 1, undefined],
        ['seqStepUpdate', 2, 0.25, 2, undefined],
        ['sequencingUpdate', undefined, undefined, undefined, true],
      ]);
      expect(await p.getByRole('button', { name: 'Step 3 ratchet' }).textContent()).toBe('×2');
    });
  });

  test('resonator grid cells send the complete resonator step', async () => {
    await withPage(true, async (d) => {
      const p = d.page;
      await d.inject('resSeqActive', { value: true });
      await d.inject('resSeqStepState', Array.from({ length: 16 }, (_, i) => ({ pitch: 0, mode: 5, mix: 0.4, structure: 0.5, brightness: 0.5, merge: i === 0 })));
      await d.inject('resSeqLengthState', { length: 4 });
      await p.getByRole('tab', { name: 'Resonator' }).click();
      await d.clearSent();
      await p.getByRole('button', { name: 'Step 1 mode' }).click();
      await p.getByRole('slider', { name: 'Step 3 pitch' }).focus();
      await p.keyboard.press('ArrowRight');
      await p.getByRole('button', { name: 'Set resonator loop length to 7' }).click();
      expect(await d.sent()).toEqual([
        { name: 'resonatorStepUpdate', payload: { step: 0, pitch: 0, mode: 0, mix: 0.4, structure: 0.5, brightness: 0.5, merge: true, probability: 1 } },
        { name: 'resonatorStepUpdate', payload: { step: 2, pitch: 1, mode: 5, mix: 0.4, structure: 0.5, brightness: 0.5, merge: false, probability: 1 } },
        { name: 'resonatorSeqLengthUpdate', payload: { length: 7 } },
      ]);
      expect(await p.getByRole('button', { name: 'Step 2 mode' }).isDisabled()).toBe(true);
      expect(await p.getByRole('slider', { name: 'Step 3 pitch' }).getAttribute('title')).toBe(null);
      expect(await p.locator('.res-cell').nth(2 * 4).getAttribute('title')).toBe('Pitch: +1 semitones');
    });
  });

  test('faders follow the pointer when the page is zoomed to the smallest window', async () => {
    await withPage(true, async (d) => {
      const p = d.page;
      expect(await p.evaluate(() => document.documentElement.style.zoom)).toBe('0.5');
      await d.inject('freezeSeqActive', { value: true });
      await p.getByRole('tab', { name: 'Freeze' }).click();
      await d.clearSent();
      const box = (await p.getByRole('slider', { name: 'Step 16 wet' }).boundingBox())!;
      await p.mouse.click(box.x + box.width / 2, box.y + box.height * 0.8);
      const sent = await d.sent();
      expect(sent.map((e) => [e.name, e.payload.step])).toEqual([['freezeStepUpdate', 15]]);
      expect(sent[0].payload.wet).toBeCloseTo(0.2, 1);
    }, { width: 460, height: 525 });
  });

  test('the master section offers the Quality and shows its name and the latency the native side reports', async () => {
    await withPage(true, async (d) => {
      const quality = d.page.getByRole('group', { name: 'Quality', exact: true });
      const buttons = quality.getByRole('button');
      expect(await buttons.allTextContents()).toEqual(['1x', '2x', '4x', '8x']);
      expect(await buttons.evaluateAll((b) => b.map((e) => e.getAttribute('aria-label')))).toEqual(['Standard', 'High', 'Ultra', 'Extreme']);
      expect(await quality.locator('.is-on').getAttribute('aria-label')).toBe('Standard');
      expect(await d.page.getByLabel('Quality latency').textContent()).toBe('Quality: Standard · 0 smp');

      await d.clearSent();
      await quality.getByRole('button', { name: 'Ultra' }).click();
      expect(await d.sent()).toEqual([{ name: 'qualityUpdate', payload: { quality: 2 } }]);
      expect(await quality.locator('.is-on').getAttribute('aria-label')).toBe('Ultra');

      await d.inject('qualityState', { quality: 3, latency: 12 });
      expect(await quality.locator('.is-on').getAttribute('aria-label')).toBe('Extreme');
      expect(await d.page.getByLabel('Quality latency').textContent()).toBe('Quality: Extreme · 12 smp');
    });
  });

  test('drag and drop on tabs and tiles reorders the chain and sends tabOrderUpdate', async () => {
    await withPage(true, async (d) => {
      const p = d.page;
      await d.clearSent();
      await p.locator('.tabbar [data-module="freeze"]').dragTo(p.locator('.tabbar [data-module="filter"]'));
      expect(await d.sent()).toEqual([{ name: 'tabOrderUpdate', payload: { order: 'freeze,filter,saturation,resonator' } }]);
      expect(await p.locator('.tiles .tile-name').allTextContents()).toEqual(['Freeze', 'Filter', 'Saturation', 'Resonator', 'Envelope']);
      expect(await p.locator('.is-drop-target, .is-dragging').count()).toBe(0);

      await d.clearSent();
      await p.locator('.tiles [data-module="freeze"]').dragTo(p.locator('.tiles [data-module="resonator"]'));
      expect(await d.sent()).toEqual([{ name: 'tabOrderUpdate', payload: { order: 'filter,saturation,resonator,freeze' } }]);

      await d.clearSent();
      await p.locator('.tabbar [data-module="saturation"]').dragTo(p.locator('.tabbar [data-module="saturation"]'));
      expect((await d.sent()).filter((e) => e.name === 'tabOrderUpdate')).toEqual([]);
    });
  });

  test('switching an envelope target on forces global mode and activates the envelope', async () => {
    await withPage(true, async (d) => {
      const p = d.page;
      await d.inject('seqActive', { value: true });
      await p.getByRole('tab', { name: 'Envelope' }).click();
      await d.clearSent();
      await p.getByRole('button', { name: '→ Filter Cutoff' }).click();
      expect(await d.sent()).toEqual([
        { name: 'envTargetFilterCutoff', payload: { value: true } },
        { name: 'envSeqActive', payload: { value: true } },
        { name: 'filterEnabled', payload: { value: true } },
        { name: 'seqActive', payload: { value: false } },
      ]);
      expect(await p.locator('.chip.is-on').allTextContents()).toEqual(['1']);

      // Instance 3 uses the suffixed names.
      await p.getByRole('tab', { name: 'ENV 3' }).click();
      await d.clearSent();
      await p.getByRole('button', { name: '→ Freeze Dry/Wet' }).click();
      expect((await d.sent()).map((e) => e.name)).toEqual(['envTargetFreezeMix3', 'envSeqActive3', 'freezeGlobalActive', 'freezeSeqActive']);

      // The filter panel now shows its global mode locked by the envelope.
      await p.getByRole('tab', { name: 'Filter' }).click();
      expect(await p.getByRole('button', { name: '● Global · ENV' }).getAttribute('title')).toBe('Global mode (locked by Envelope target)');
      await d.clearSent();
      await p.getByRole('button', { name: '▶ Step Seq' }).click();
      expect(await d.sent()).toEqual([
        { name: 'filterEnabled', payload: { value: true } },
        { name: 'seqActive', payload: { value: true } },
        { name: 'envTargetFilterCutoff', payload: { value: false } },
        { name: 'envSeqActive', payload: { value: false } },
      ]);
    });
  });

  test('playheads light the column of a running sequencer only', async () => {
    await withPage(true, async (d) => {
      const p = d.page;
      await d.inject('seqActive', { value: true });
      await p.getByRole('tab', { name: 'Filter' }).click();
      await d.inject('seqPlayhead', { currentStep: 5 });
      expect(await p.locator('.steps .col-bg.is-playing').getAttribute('data-col')).toBe('5');
      expect(await p.locator('.num.is-playing').textContent()).toBe('6');
      await d.inject('seqPlayhead', { currentStep: 11 });
      expect(await p.locator('.steps .col-bg.is-playing').evaluateAll((els) => els.map((e) => e.getAttribute('data-col')))).toEqual(['11']);
      await d.inject('seqPlayhead', { step: 2 });
      expect(await p.locator('.steps .col-bg.is-playing').getAttribute('data-col')).toBe('11');

      // The resonator's playhead uses {step} and needs its sequencer switch.
      await d.inject('resSeqActive', { value: true });
      await p.getByRole('tab', { name: 'Resonator' }).click();
      expect(await p.locator('.res-grid .col-bg.is-playing').count()).toBe(0);
      await d.inject('resSeqPlayhead', { step: 3 });
      expect(await p.locator('.res-grid .col-bg.is-playing').getAttribute('data-col')).toBe('3');
    });
  });

  test('one live frame moves the playhead, the meters and the tempo, and sends nothing back', async () => {
    await withPage(true, async (d) => {
      const p = d.page;
      await d.inject('seqActive', { value: true });
      await p.getByRole('tab', { name: 'Filter' }).click();
      await d.clearSent();
      const meters = () => p.locator('.levels').getByRole('meter').evaluateAll((els) => els.map((e) => e.getAttribute('aria-valuenow')));

      await d.inject('liveFrame', {
        audioAnalysis: { inputL: 0.5, inputR: 0.25, outputL: 1, outputR: 0, bpm: 132 },
        seqPlayhead: { currentStep: 7 },
      });
      expect(await p.locator('.steps .col-bg.is-playing').evaluateAll((els) => els.map((e) => e.getAttribute('data-col')))).toEqual(['7']);
      expect(await p.locator('.num.is-playing').textContent()).toBe('8');
      expect(await p.getByTestId('tempo').textContent()).toBe('132.0 BPM');
      // The meters wait for the next frame that moves no playhead, so that the two repaints stay apart.
      await d.inject('liveFrame', { audioAnalysis: { bpm: 132 } });
      expect(await metersShow(p, [0.5, 0.25, 1, 0])).toEqual([true, true, true, true]);
      expect(await meters()).toEqual(['0.5', '0.25', '1', '0']);

      // The next frame carries only what moved; the rest stays as the last frame left it.
      await d.inject('liveFrame', { audioAnalysis: { outputL: 0.75 }, seqPlayhead: { currentStep: 8 } });
      expect(await p.locator('.steps .col-bg.is-playing').evaluateAll((els) => els.map((e) => e.getAttribute('data-col')))).toEqual(['8']);
      await d.inject('liveFrame', { audioAnalysis: { inputR: 0.25 } });
      expect(await metersShow(p, [0.5, 0.25, 0.75, 0])).toEqual([true, true, true, true]);
      expect(await p.getByTestId('tempo').textContent()).toBe('132.0 BPM');
      expect(await d.sent()).toEqual([]);
    });
  });

  test('Euclidean mode on a strip mutes off-beat steps and restores them when switched off', async () => {
    await withPage(true, async (d) => {
      const p = d.page;
      await d.inject('envSeqState', Array.from({ length: 16 }, (_, i) => ({ value: (i + 1) / 20, waveform: 0, merge: false })));
      await d.inject('envSeqLengthState', { length: 8 });
      await p.getByRole('tab', { name: 'Envelope' }).click();
      await d.clearSent();
      await p.getByRole('button', { name: 'EUCLID' }).click();
      await d.waitForSent('envStepUpdate', 8);
      // K starts at 4 of 8: beats on 1, 3, 5, 7.
      let sent = await d.sent();
      expect(sent.filter((e) => e.name === 'envStepUpdate').map((e) => e.payload.value)).toEqual([0, 0.1, 0, 0.2, 0, 0.3, 0, 0.4]);
      expect(await p.getByRole('slider', { name: 'Step 1 value' }).getAttribute('aria-disabled')).toBe('true');

      await d.clearSent();
      await p.getByRole('button', { name: 'EUCLID' }).click();
      await d.waitForSent('envStepUpdate', 8);
      sent = await d.sent();
      expect(sent.map((e) => e.payload.value)).toEqual([0.05, 0.1, 0.15, 0.2, 0.25, 0.3, 0.35, 0.4]);

      // A state push (preset load) while the pattern is on ends it without
      // writing the old preset's values over the new steps.
      await d.clearSent();
      await p.getByRole('button', { name: 'EUCLID' }).click();
      await d.waitForSent('envStepUpdate', 8);
      await d.clearSent();
      await d.inject('envSeqState', Array.from({ length: 16 }, () => ({ value: 0.9, waveform: 1, merge: false })));
      await d.inject('envSeqLengthState', { length: 5 });
      expect(await d.sent()).toEqual([]);
      expect(await p.getByRole('button', { name: 'EUCLID' }).getAttribute('aria-pressed')).toBe('false');
      expect(await p.getByRole('slider', { name: 'Step 1 value' }).getAttribute('aria-valuenow')).toBe('0.9');

      // Switched on, and a push arrives after the strip rendered the switch but before that render's
      // effect laid the pattern: the effect, running late, ends the mode and writes nothing.
      await p.evaluate(async () => {
        const euclid = [...document.querySelectorAll('button')].find((b) => b.textContent?.trim() === 'EUCLID')!;
        euclid.click();
        await Promise.resolve(); // the strip renders the switch (a microtask); its effect waits for a paint
        (window as any).__fake.inject('envSeqState', Array.from({ length: 16 }, () => ({ value: 0.6, waveform: 2, merge: false })));
      });
      await p.waitForFunction(() => {
        const euclid = [...document.querySelectorAll('button')].find((b) => b.textContent?.trim() === 'EUCLID');
        return euclid?.getAttribute('aria-pressed') === 'false';
      });
      expect(await d.sent()).toEqual([]);
      expect(await p.getByRole('slider', { name: 'Step 1 value' }).getAttribute('aria-valuenow')).toBe('0.6');
    });
  });

  test('division stepper answers the wheel and vertical drag', async () => {
    await withPage(true, async (d) => {
      const p = d.page;
      const value = p.locator('.transport-main .stepper-value');
      await d.clearSent();
      await value.hover();
      await p.mouse.wheel(0, 100);
      const box = (await value.boundingBox())!;
      await p.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      await p.mouse.down();
      await p.mouse.move(box.x + box.width / 2, box.y + box.height / 2 - 17, { steps: 4 });
      await p.mouse.up();
      expect((await d.sent()).map((e) => [e.name, e.payload.value])).toEqual([['timeDivision', 9], ['timeDivision', 10], ['timeDivision', 11]]);
      expect(await value.textContent()).toBe('1/16');
    });
  });
});
