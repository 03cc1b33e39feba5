// Module panels and the envelope panel against the fake native backend.
import { openPage, startBrowser, withPage, type BrowserSession } from './harness';

let session: BrowserSession;
beforeAll(async () => {
  session = await startBrowser();
});
afterAll(async () => session?.close());


const TARGET_IDS = [
  'envTargetFilterCutoff', 'envTargetFilterRes', 'envTargetFilterMix', 'envTargetSatDrive', 'envTargetSatMix',
  'envTargetFreezeMix', 'envTargetResMix', 'envTargetResStructure', 'envTargetResBrightness',
];

/** Envelopes 1 and 3 running with all nine targets on. */
const allTargetsOn = (): [string, unknown][] => [
  ['envSeqActive', { value: true }],
  ['envSeqActive3', { value: true }],
  ...TARGET_IDS.flatMap((id): [string, unknown][] => [[id, { value: true }], [`${id}3`, { value: true }]]),
];

const off = (ids: string[]) => ids.map((name) => ({ name, payload: { value: false } }));
const clears = (targets: number[]) => off(targets.flatMap((t) => [TARGET_IDS[t], `${TARGET_IDS[t]}3`]));
const sw = (name: string, value: boolean) => ({ name, payload: { value } });

describe('module panels', () => {
  const MODES: [tab: string, button: string, expected: { name: string; payload: unknown }[]][] = [
    ['Filter', '● Off', [sw('filterEnabled', false), sw('seqActive', false), ...clears([0, 1, 2])]],
    ['Filter', '● Global · ENV', [sw('filterEnabled', true), sw('seqActive', false)]],
    ['Filter', '▶ Step Seq', [sw('filterEnabled', true), sw('seqActive', true), ...clears([0, 1, 2])]],
    ['Saturation', '● Off', [sw('satEnabled', false), sw('driveSeqActive', false), ...clears([3, 4])]],
    ['Saturation', '● Global · ENV', [sw('satEnabled', true), sw('driveSeqActive', false)]],
    ['Saturation', '▶ Drive Seq', [sw('satEnabled', true), sw('driveSeqActive', true), ...clears([3, 4])]],
    ['Resonator', '● Off', [sw('resGlobalActive', false), sw('resSeqActive', false)]],
    ['Resonator', '● Global', [sw('resGlobalActive', true), sw('resSeqActive', false)]],
    ['Resonator', '▶ Seq', [sw('resGlobalActive', false), sw('resSeqActive', true)]],
    ['Freeze', '● Off', [sw('freezeGlobalActive', false), sw('freezeSeqActive', false), ...clears([5])]],
    ['Freeze', '● Global · ENV', [sw('freezeGlobalActive', true), sw('freezeSeqActive', false)]],
    ['Freeze', '▶ Seq', [sw('freezeGlobalActive', false), sw('freezeSeqActive', true), ...clears([5])]],
  ];

  test('each mode button writes both switches in order, then clears its targets everywhere', async () => {
    await withPage(session, async (d) => {
      const p = d.page;
      for (const [tab, button, expected] of MODES) {
        // Start every case from the same state: global mode, all targets on.
        await d.injectAll([
          ...allTargetsOn(),
          ['filterEnabled', { value: true }], ['seqActive', { value: false }],
          ['satEnabled', { value: true }], ['driveSeqActive', { value: false }],
          ['resGlobalActive', { value: true }], ['resSeqActive', { value: false }],
          ['freezeGlobalActive', { value: true }], ['freezeSeqActive', { value: false }],
        ]);
        await p.getByRole('tab', { name: tab, exact: true }).click();
        await d.clearSent();
        await p.getByRole('button', { name: button, exact: true }).click();
        expect({ tab, button, sent: await d.sent() }).toEqual({ tab, button, sent: expected });
      }
    });
  });

  test('a modulated control is locked to its live value, names its envelope and opens it', async () => {
    await withPage(session, async (d) => {
      const p = d.page;
      await d.injectAll([
        ['envSeqActive2', { value: true }],
        ['envSeqActive3', { value: true }],
        ['envTargetSatDrive2', { value: true }],
        ['driveAmount', { scaledValue: 0.1 }],
        ['envTargetValues', { values: [0, 0, 0, 0.63, 0, 0, 0, 0, 0] }],
      ]);
      await p.getByRole('tab', { name: 'Saturation' }).click();
      const drive = p.getByRole('slider', { name: 'Drive (ENV 2)' });
      expect(await drive.isDisabled()).toBe(true);
      expect(await drive.inputValue()).toBe('0.63');
      const control = p.locator('[data-param="driveAmount"]');
      expect(await control.locator('.readout').textContent()).toBe('63%');
      expect(await control.getAttribute('title')).toBe('Controlled by ENV 2 — click to open it');
      expect(await p.getByRole('button', { name: '● Global · ENV' }).getAttribute('title')).toBe('Global mode (locked by Envelope target)');
      // The unmodulated Mix keeps its own tooltip; with a target it says "Envelope".
      expect(await p.locator('[data-param="satMix"]').getAttribute('title')).toBe('Saturation dry/wet mix');
      await d.inject('envTargetSatMix3', { value: true });
      expect(await p.locator('[data-param="satMix"]').getAttribute('title')).toBe('Controlled by Envelope');
      expect(await p.getByRole('slider', { name: 'Mix (ENV 3)' }).isDisabled()).toBe(true);

      // The live value follows the native side without any event going back.
      await d.clearSent();
      await d.inject('envTargetValues', { values: [0, 0, 0, 0.2, 0, 0, 0, 0, 0] });
      expect(await drive.inputValue()).toBe('0.2');

      // Clicking the label opens the first envelope that uses the target.
      await p.getByRole('button', { name: 'Drive (ENV 2)' }).click();
      expect(await p.getByRole('tab', { name: 'ENV 2' }).getAttribute('aria-selected')).toBe('true');
      expect(await d.sent()).toEqual([{ name: 'envUiInstance', payload: { index: 1 } }]);

      // The drive sequencer clears target 3 everywhere and shows the strip.
      await p.getByRole('tab', { name: 'Saturation' }).click();
      await d.clearSent();
      await p.getByRole('button', { name: '▶ Drive Seq' }).click();
      expect(await d.sent()).toEqual([
        sw('satEnabled', true), sw('driveSeqActive', true),
        sw('envTargetSatDrive2', false), sw('envSeqActive2', false),
        sw('envTargetSatMix3', false), sw('envSeqActive3', false),
      ]);
      expect(await p.getByRole('slider', { name: 'Step 1 drive' }).count()).toBe(1);
    });
  });

  test('global controls send their parameters; resonator targets survive the resonator switching off', async () => {
    await withPage(session, async (d) => {
      const p = d.page;
      expect(await p.locator('[data-param="filterCutoff"] .readout').textContent()).toBe('998 Hz');
      expect(await p.locator('[data-param="filterResonance"] .readout').textContent()).toBe('Q 1.00');
      await d.clearSent();
      await p.getByRole('slider', { name: 'Cutoff' }).focus();
      await p.keyboard.press('ArrowRight');
      await p.getByRole('button', { name: 'Saw' }).click();
      expect(await d.sent()).toEqual([{ name: 'filterCutoff', payload: { value: 0.567 } }, { name: 'waveform', payload: { value: 2 } }]);

      await d.injectAll([['resGlobalActive', { value: true }], ['envSeqActive', { value: true }], ['envTargetResMix', { value: true }]]);
      await p.getByRole('tab', { name: 'Resonator' }).click();
      expect(await p.locator('[data-param="resPitch"] .readout').textContent()).toBe('0 st');
      await d.clearSent();
      await p.getByRole('button', { name: 'Plate' }).click();
      await p.getByRole('button', { name: '● Off' }).click();
      expect(await d.sent()).toEqual([
        { name: 'resType', payload: { value: 3 } }, sw('resGlobalActive', false), sw('resSeqActive', false),
      ]);
      expect(await p.getByRole('slider', { name: 'Mix (ENV 1)' }).isDisabled()).toBe(true);

      // Freeze: direction and grain mode toggle; FREE shows the grain length in ms.
      await p.getByRole('tab', { name: 'Freeze' }).click();
      await d.clearSent();
      await p.getByRole('button', { name: 'Direction: forward' }).click();
      expect(await p.getByRole('button', { name: 'Direction: reverse' }).textContent()).toBe('REV');
      await d.inject('freezeGrainState', { ms: 250 });
      expect(await p.locator('.grain .readout').textContent()).toBe('250 ms');
      await p.getByRole('button', { name: 'FREE', exact: true }).click();
      expect(await p.locator('.grain .stepper-value').textContent()).toBe('1/8');
      expect(await d.sent()).toEqual([sw('freezeGlobalReverse', true), sw('freezeGrainSyncMode', true)]);
    });
  });

  test('the clip lamp lights on a clip report and goes out 300 ms after the last one', async () => {
    // The page's clock moves only when the test runs it, so the lamp's timer
    // is checked to the millisecond however busy the machine is.
    const d = await openPage(session, { connected: true, pausedClock: true });
    try {
      const p = d.page;
      await p.getByRole('tab', { name: 'Saturation' }).click();
      await p.clock.runFor(200);
      const lamp = p.getByTestId('clip-lamp');
      expect(await lamp.getAttribute('class')).not.toContain('is-lit');
      await d.inject('audioAnalysis', { driveClipping: true });
      expect(await lamp.getAttribute('class')).toContain('is-lit');
      await p.clock.runFor(150);
      await d.inject('audioAnalysis', { driveClipping: true });
      // A report without a clip leaves the lamp's timer alone.
      await d.inject('audioAnalysis', { driveClipping: false });
      await p.clock.runFor(290);
      expect(await lamp.getAttribute('class')).toContain('is-lit');
      await p.clock.runFor(20);
      expect(await lamp.getAttribute('class')).not.toContain('is-lit');
    } finally {
      await d.close();
    }
  });
});

describe('envelope panel', () => {
  test('MIDI OUT makes an instance idle and enables MAP SWEEP, which asks for the learn sweep', async () => {
    await withPage(session, async (d) => {
      const p = d.page;
      await p.getByRole('tab', { name: 'Envelope' }).click();
      const sweep = p.getByRole('button', { name: 'MAP SWEEP' });
      expect(await sweep.isDisabled()).toBe(true);
      expect(await p.getByRole('tab', { name: 'ENV 1' }).getAttribute('title')).toBe('Envelope 1 — off');
      await d.clearSent();
      await p.getByRole('button', { name: 'MIDI OUT' }).click();
      expect(await p.getByRole('tab', { name: 'ENV 1' }).getAttribute('title')).toBe('Envelope 1 — idle');
      await sweep.click();
      expect(await d.sent()).toEqual([sw('envExternalOut', true), sw('envSeqActive', true), { name: 'envMapLearn', payload: {} }]);
      await p.getByRole('button', { name: '→ Sat Mix' }).click();
      expect(await p.getByRole('tab', { name: 'ENV 1' }).getAttribute('title')).toBe('Envelope 1 — modulating');
    });
  });

  test('a restored envelope that is off with a lit target shows as held and the page leaves it off', async () => {
    await withPage(session, async (d) => {
      const p = d.page;
      await p.getByRole('tab', { name: 'Envelope' }).click();
      await d.clearSent();
      // A project saved after automation switched envelope 2 off while its drive target stayed lit.
      await d.injectAll([['envTargetSatDrive2', { value: true }], ['envSeqActive2', { value: false }]]);
      const tab = p.getByRole('tab', { name: 'ENV 2' });
      expect(await tab.getAttribute('title')).toBe('Envelope 2 — off, targets held');
      expect(await tab.getAttribute('data-state')).toBe('held');
      await tab.click();
      const cell = p.locator('.target-cell.is-held');
      expect(await cell.count()).toBe(1);
      expect(await cell.getAttribute('aria-label')).toBe('Sat Drive');
      // Showing it changes nothing: the only event is the choice of the open instance.
      expect(await d.sent()).toEqual([{ name: 'envUiInstance', payload: { index: 1 } }]);
      // Switching the envelope's MIDI output on is a page edit, so the rule applies: it runs again.
      await p.getByRole('button', { name: 'MIDI OUT' }).click();
      expect(await tab.getAttribute('title')).toBe('Envelope 2 — modulating');
      expect(await p.locator('.target-cell.is-held').count()).toBe(0);
    });
  });

  test('instance 3 sends every event under its suffixed name', async () => {
    await withPage(session, async (d) => {
      const p = d.page;
      await d.inject('envTargetConfigState3', Array.from({ length: 9 }, () => ({ depth: 1, invert: false, min: 0.1, max: 0.9 })));
      await p.getByRole('tab', { name: 'Envelope' }).click();
      await p.getByRole('tab', { name: 'ENV 3' }).click();
      expect(await p.getByRole('textbox', { name: 'CC' }).inputValue()).toBe('76');
      await d.clearSent();

      await p.getByRole('button', { name: '→ Filter Res' }).click();
      const depth = p.getByRole('slider', { name: 'Filter Res depth' });
      await depth.focus();
      await p.keyboard.press('ArrowLeft');
      await p.getByRole('button', { name: 'Filter Res invert' }).click();
      await p.getByRole('slider', { name: 'Step 2 value' }).focus();
      await p.keyboard.press('ArrowUp');
      await p.getByRole('button', { name: 'Set loop length to 8' }).click();
      const cc = p.getByRole('textbox', { name: 'CC' });
      await cc.fill('abc');
      await cc.press('Enter');
      // Let the page take the first commit (and show 0) before typing over it.
      await d.waitForSent('envCCNumberUpdate3', 1);
      await cc.fill('300');
      await cc.press('Tab');
      await p.getByRole('slider', { name: 'SLEW' }).focus();
      await p.keyboard.press('ArrowRight');
      await p.getByRole('button', { name: 'Export MIDI' }).click();
      await p.getByRole('button', { name: 'MAP SWEEP' }).click();

      expect(await d.sent()).toEqual([
        sw('envTargetFilterRes3', true), sw('envSeqActive3', true), sw('filterEnabled', true), sw('seqActive', false),
        { name: 'envTargetConfigUpdate3', payload: { index: 1, depth: 0.99, invert: false, min: 0.1, max: 0.9 } },
        { name: 'envTargetConfigUpdate3', payload: { index: 1, depth: 0.99, invert: true, min: 0.1, max: 0.9 } },
        { name: 'envStepUpdate3', payload: { step: 1, value: 0.51, waveform: 0, merge: false, probability: 1, ratchet: 1 } },
        { name: 'envSeqLengthUpdate3', payload: { length: 8 } },
        { name: 'envCCNumberUpdate3', payload: { ccNumber: 0 } },
        { name: 'envCCNumberUpdate3', payload: { ccNumber: 127 } },
        { name: 'envSlew3', payload: { value: 0.01 } },
        { name: 'envExportMidi3', payload: {} },
        { name: 'envMapLearn3', payload: {} },
      ]);
      expect(await cc.inputValue()).toBe('127');
      expect(await p.locator('.target-cell .readout').textContent()).toBe('99%');
    });
  });

  test('a number typed into the CC field right after a commit is not put back to the committed one', async () => {
    await withPage(session, async (d) => {
      const p = d.page;
      await p.getByRole('tab', { name: 'Envelope' }).click();
      await d.clearSent();
      // Commit, then type before the browser paints: whatever follows the commit must not land
      // after the typing and show the committed number again.
      const shown = await p.evaluate(async () => {
        const field = document.querySelector<HTMLInputElement>('input[aria-label="CC"]')!;
        field.value = 'abc';
        field.dispatchEvent(new Event('change', { bubbles: true }));
        for (let i = 0; i < 3; i++) await Promise.resolve(); // the field renders the commit
        field.value = '30';
        field.dispatchEvent(new Event('input', { bubbles: true }));
        await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))); // past a paint
        const value = field.value;
        field.dispatchEvent(new Event('change', { bubbles: true }));
        return value;
      });
      expect(shown).toBe('30');
      await d.waitForSent('envCCNumberUpdate', 2);
      expect(await d.sent()).toEqual([
        { name: 'envCCNumberUpdate', payload: { ccNumber: 0 } },
        { name: 'envCCNumberUpdate', payload: { ccNumber: 30 } },
      ]);
    });
  });

  test('own rate: the switch goes out per instance and frees the division stepper, which shows the master division while off', async () => {
    await withPage(session, async (d) => {
      const p = d.page;
      await d.injectAll([['timeDivision', { scaledValue: 5 }], ['envTimeDivision3', { scaledValue: 11 }]]);
      await p.getByRole('tab', { name: 'Envelope' }).click();
      await p.getByRole('tab', { name: 'ENV 3' }).click();
      const own = p.getByRole('button', { name: 'Own rate' });
      const value = p.getByRole('group', { name: 'RATE' }).locator('.stepper-value');
      const up = p.getByRole('button', { name: 'RATE up' });
      expect(await own.getAttribute('aria-pressed')).toBe('false');
      expect(await value.textContent()).toBe('1/4');
      expect(await up.isDisabled()).toBe(true);

      await d.clearSent();
      await own.click();
      expect(await value.textContent()).toBe('1/16');
      await up.click();
      expect(await d.sent()).toEqual([
        { name: 'envOwnRateUpdate3', payload: { ownRate: true } },
        { name: 'envTimeDivision3', payload: { value: 12 } },
      ]);
      expect(await value.textContent()).toBe('1/16T');

      // The native state wins, per instance: another instance's state leaves this one alone.
      await d.inject('envOwnRateState', { ownRate: true });
      await d.inject('envOwnRateState3', { ownRate: false });
      expect(await own.getAttribute('aria-pressed')).toBe('false');
      expect(await up.isDisabled()).toBe(true);
      expect(await value.textContent()).toBe('1/4');
      await p.getByRole('tab', { name: 'ENV 1' }).click();
      expect(await own.getAttribute('aria-pressed')).toBe('true');
      // The follower has no steps: no rate.
      await p.getByRole('button', { name: 'FOLLOWER' }).click();
      expect(await own.count()).toBe(0);
    });
  });

  test('follower mode shows physical readouts, the delay group and the live trace', async () => {
    await withPage(session, async (d) => {
      const p = d.page;
      await p.getByRole('tab', { name: 'Envelope' }).click();
      await p.getByRole('tab', { name: 'ENV 2' }).click();
      // Sequencer mode: the strip, no scope.
      expect(await p.locator('.scope').count()).toBe(0);
      await d.clearSent();
      await p.getByRole('button', { name: 'FOLLOWER' }).click();
      expect(await d.sent()).toEqual([{ name: 'envSourceMode2', payload: { value: 1 } }]);
      expect(await p.getByRole('slider', { name: 'Step 1 value' }).count()).toBe(0);
      await d.injectAll([
        ['envFollowGain2', { scaledValue: 1 }], ['envFollowRise2', { scaledValue: 0 }],
        ['envFollowFall2', { scaledValue: 1 }], ['envFollowDelay2', { scaledValue: 0.75 }],
      ]);
      expect(await p.locator('.follower-row .knob-readout').allTextContents()).toEqual(['+36.0 dB', '0.10 ms', '10.00 s', '563 ms']);
      expect(await p.getByRole('slider', { name: 'RISE' }).getAttribute('title')).toBe(null);
      expect(await p.locator('.knob', { hasText: 'RISE' }).getAttribute('title')).toBe('How quickly the envelope follows the input upward');

      await d.clearSent();
      await p.getByRole('slider', { name: 'GAIN' }).focus();
      await p.keyboard.press('ArrowDown');
      await p.getByRole('button', { name: 'SYNC' }).click();
      expect(await p.getByRole('group', { name: 'DLY' }).locator('.stepper-value').textContent()).toBe('1/8');
      await p.getByRole('button', { name: 'DLY up' }).click();
      expect(await d.sent()).toEqual([
        { name: 'envFollowGain2', payload: { value: 0.99 } },
        sw('envFollowDelaySync2', true),
        { name: 'envFollowDelayDivision2', payload: { value: 9 } },
      ]);

      // The scope draws the selected instance's trace; other instances' traces are not shown.
      expect(await p.getByTestId('scope-value').textContent()).toBe('0%');
      await d.inject('envFollowScope', { env: [0.9, 0.9], in: [0.9, 0.9] });
      await d.inject('envFollowScope2', { env: [0.1, 0.3, 0.456], in: [0.5, 0.6, 0.7] });
      expect(await p.getByTestId('scope-value').textContent()).toBe('46%');
      expect(await p.locator('.trace-env').getAttribute('d')).toBe('M0,0.9 L0.5,0.7 L1,0.544');
      expect(await p.locator('.trace-in').getAttribute('d')).toBe('M0,1 L0,0.5 L0.5,0.4 L1,0.3 L1,1 Z');
      await d.inject('envFollowScope2', { env: [0.2] });
      expect(await p.getByTestId('scope-value').textContent()).toBe('46%');
    });
  });

  test('the follower input: the choice goes out per instance, the page says when no sidechain is routed', async () => {
    await withPage(session, async (d) => {
      const p = d.page;
      await p.getByRole('tab', { name: 'Envelope' }).click();
      await p.getByRole('tab', { name: 'ENV 3' }).click();
      await d.inject('envSourceMode3', { scaledValue: 1 });
      const input = p.getByRole('group', { name: 'Follower input' });
      const missing = p.getByText('no sidechain routed');
      expect(await input.getByRole('button', { name: 'MAIN' }).getAttribute('aria-pressed')).toBe('true');
      expect(await p.locator('.scope-title').textContent()).toBe('Follower');

      await d.clearSent();
      await input.getByRole('button', { name: 'SIDECHAIN' }).click();
      expect(await d.sent()).toEqual([{ name: 'envFollowerInputUpdate3', payload: { input: 'sidechain' } }]);
      expect(await p.locator('.scope-title').textContent()).toBe('Follower · Sidechain');
      expect(await missing.count()).toBe(1);
      await d.inject('sidechainState', { routed: true });
      expect(await missing.count()).toBe(0);
      await d.inject('sidechainState', { routed: false });
      expect(await missing.count()).toBe(1);

      // The native side's state wins, per instance: another instance's state leaves this one alone.
      await d.inject('envFollowerInputState', { input: 'sidechain' });
      await d.inject('envFollowerInputState3', { input: 'main' });
      expect(await input.getByRole('button', { name: 'MAIN' }).getAttribute('aria-pressed')).toBe('true');
      expect(await missing.count()).toBe(0);
    });
  });
});

describe('accessibility', () => {
  test('every control in every tab and face has an accessible name, and Tab focus is visible', async () => {
    await withPage(session, async (d) => {
      const p = d.page;
      const unnamed = () => p.evaluate(() => [...document.querySelectorAll('button, input, [role="slider"], [role="button"], [role="tab"]')]
        .filter((el) => {
          const labelled = el.getAttribute('aria-label') || (el as HTMLInputElement).labels?.[0]?.textContent || el.textContent;
          return !(labelled ?? '').trim();
        })
        .map((el) => el.outerHTML.slice(0, 80)));
      const faces: [string, [string, unknown][]][] = [
        ['Filter', []], ['Filter', [['seqActive', { value: true }]]],
        ['Saturation', []], ['Saturation', [['driveSeqActive', { value: true }]]],
        ['Resonator', [['resGlobalActive', { value: true }]]], ['Resonator', [['resSeqActive', { value: true }]]],
        ['Freeze', [['freezeGlobalActive', { value: true }]]], ['Freeze', [['freezeSeqActive', { value: true }]]],
        ['Envelope', [['envTargetFilterMix', { value: true }]]], ['Envelope', [['envSourceMode', { scaledValue: 1 }]]],
      ];
      for (const [tab, events] of faces) {
        await d.injectAll(events);
        await p.getByRole('tab', { name: tab, exact: true }).click();
        expect({ tab, events, unnamed: await unnamed() }).toEqual({ tab, events, unnamed: [] });
      }
      await p.getByTestId('preset-selector').click();
      expect(await unnamed()).toEqual([]);
      await p.keyboard.press('Escape');
      await p.getByRole('button', { name: 'Save As' }).click();
      expect(await unnamed()).toEqual([]);
      await p.keyboard.press('Escape');
      await p.getByRole('button', { name: 'Pattern options' }).click();
      expect(await unnamed()).toEqual([]);
      await p.keyboard.press('Escape');

      // Keyboard focus draws an outline.
      await p.getByRole('button', { name: 'Save As' }).focus();
      await p.keyboard.press('Shift+Tab');
      await p.keyboard.press('Tab');
      expect(await p.evaluate(() => getComputedStyle(document.activeElement!).outlineStyle)).toBe('solid');
    });
  });
});
