// The master section's sequencing controls against the fake native backend:
// the trigger source, its threshold, meter and lamp, and the swing.
import { openPage, startBrowser, withPage, type BrowserSession } from './harness';

let session: BrowserSession;
beforeAll(async () => {
  session = await startBrowser();
});
afterAll(async () => session?.close());

const update = (fields: Record<string, unknown>) => ({
  name: 'sequencingUpdate',
  payload: { songLock: false, noteRetrigger: false, trigger: 'off', triggerThreshold: 8.5, swing: 0, ...fields },
});

describe('trigger', () => {
  test('the source goes out with the whole sequencing object; the threshold works for the signal sources only', async () => {
    await withPage(session, async (d) => {
      const p = d.page;
      const source = p.getByRole('group', { name: 'Trigger source' });
      const button = (label: string) => source.getByRole('button', { name: label, exact: true });
      const threshold = p.getByRole('slider', { name: 'Trigger threshold' });
      const readout = p.locator('.slider.threshold .readout');
      expect(await source.getByRole('button').allTextContents()).toEqual(['Off', 'MIDI', 'Main', 'Sidechain']);
      expect(await button('Off').getAttribute('aria-pressed')).toBe('true');
      expect(await threshold.isDisabled()).toBe(true);
      expect(await readout.textContent()).toBe('8.5 dB');

      await d.clearSent();
      await button('Main').click();
      expect(await threshold.isDisabled()).toBe(false);
      await threshold.focus();
      await p.keyboard.press('ArrowRight');
      await button('MIDI').click();
      expect(await threshold.isDisabled()).toBe(true);
      await button('Sidechain').click();
      await threshold.fill('24');
      expect(await d.sent()).toEqual([
        update({ trigger: 'main' }),
        update({ trigger: 'main', triggerThreshold: 9 }),
        update({ trigger: 'midi', noteRetrigger: true, triggerThreshold: 9 }),
        update({ trigger: 'sidechain', triggerThreshold: 9 }),
        update({ trigger: 'sidechain', triggerThreshold: 24 }),
      ]);
      expect(await readout.textContent()).toBe('24.0 dB');
      expect(await button('Sidechain').getAttribute('aria-pressed')).toBe('true');

      // The native state wins; an older native side's note retrigger is the MIDI source.
      await d.clearSent();
      await d.inject('sequencingState', { songLock: true, noteRetrigger: true });
      expect(await button('MIDI').getAttribute('aria-pressed')).toBe('true');
      expect(await readout.textContent()).toBe('8.5 dB');
      expect(await p.getByRole('button', { name: 'Song position lock' }).getAttribute('aria-pressed')).toBe('true');
      expect(await d.sent()).toEqual([]);
    });
  });

  test('the sidechain source says when no sidechain is routed, as the follower does', async () => {
    await withPage(session, async (d) => {
      const p = d.page;
      const missing = p.getByRole('group', { name: 'Sequencing' }).getByText('no sidechain routed');
      await d.inject('sequencingState', { songLock: false, noteRetrigger: false, trigger: 'main', triggerThreshold: 9, swing: 0 });
      expect(await missing.count()).toBe(0);
      await d.inject('sequencingState', { songLock: false, noteRetrigger: false, trigger: 'sidechain', triggerThreshold: 9, swing: 0 });
      expect(await missing.count()).toBe(1);
      await d.inject('sidechainState', { routed: true });
      expect(await missing.count()).toBe(0);
      expect(await p.getByRole('meter', { name: 'Trigger level' }).count()).toBe(1);
    });
  });

  test('the lamp flashes for 120 ms when a frame raises the count, not for the first count; the meter follows the level', async () => {
    const d = await openPage(session, { connected: true, pausedClock: true });
    try {
      const p = d.page;
      await p.clock.runFor(200);
      await d.inject('sequencingState', { songLock: false, noteRetrigger: false, trigger: 'main', triggerThreshold: 9, swing: 0 });
      const lamp = p.getByRole('img', { name: 'Trigger lamp' });
      const meter = p.getByRole('meter', { name: 'Trigger level' });
      const lit = async () => (await lamp.getAttribute('class'))!.includes('is-lit');

      await d.inject('liveFrame', { triggerState: { level: 6, count: 41 } });
      expect(await lit()).toBe(false);
      expect(await meter.getAttribute('aria-valuenow')).toBe('6');
      expect(await meter.getAttribute('class')).not.toContain('is-over');

      await d.inject('liveFrame', { triggerState: { level: 12.5, count: 42 } });
      expect(await lit()).toBe(true);
      expect(await meter.getAttribute('aria-valuenow')).toBe('12.5');
      expect(await meter.getAttribute('class')).toContain('is-over');
      // Half the meter is 12 dB: the fill covers a little more than half of it.
      const fill = await meter.evaluate((m) => m.firstElementChild!.getBoundingClientRect().width / m.getBoundingClientRect().width);
      expect(fill).toBeCloseTo(12.5 / 24, 2);
      await p.clock.runFor(110);
      expect(await lit()).toBe(true);
      await p.clock.runFor(20);
      expect(await lit()).toBe(false);
      // The same count again is no new trigger.
      await d.inject('liveFrame', { triggerState: { level: 3, count: 42 } });
      expect(await lit()).toBe(false);
    } finally {
      await d.close();
    }
  });
});

describe('swing', () => {
  test('the slider sends the swing with the rest of the sequencing object and shows the native value', async () => {
    await withPage(session, async (d) => {
      const p = d.page;
      const swing = p.getByRole('slider', { name: 'Swing', exact: true });
      const readout = p.locator('.slider.swing .readout');
      expect(await readout.textContent()).toBe('0 %');
      await d.clearSent();
      await swing.focus();
      await p.keyboard.press('ArrowRight');
      await swing.fill('1');
      expect(await d.sent()).toEqual([update({ swing: 0.01 }), update({ swing: 1 })]);
      expect(await readout.textContent()).toBe('100 %');
      await d.inject('sequencingState', { songLock: false, noteRetrigger: false, trigger: 'off', triggerThreshold: 9, swing: 0.37 });
      expect(await readout.textContent()).toBe('37 %');
      expect(await swing.inputValue()).toBe('0.37');
    });
  });
});
