import { nextProbability, nextRatchet, probabilityText, ratchetText } from '@src/lib/chance';
import { patternToText, readPattern } from '@src/lib/patterns';
import { randomWrites, type EuclidState } from '@src/lib/stripops';
import { ROWS, defaultSteps, readRecordArray, type RowKind } from '@src/lib/steps';
import type { NativeLink } from '@src/state/link';
import { PageStore } from '@src/state/store';

/** A repeatable generator for the randomiser. */
function seeded(seed: number) {
  let s = seed;
  return () => {
    s = (s * 1103515245 + 12345) % 2147483648;
    return s / 2147483648;
  };
}

const off: EuclidState = { on: false, n: 16, pattern: [], remembered: {} };

describe('step chance and repeats', () => {
  test('a click steps the probability down through the quarters and back to always, the ratchet round 1..4', () => {
    const probabilities = [1];
    for (let i = 0; i < 5; i++) probabilities.push(nextProbability(probabilities[probabilities.length - 1]));
    expect(probabilities).toEqual([1, 0.75, 0.5, 0.25, 0, 1]);
    expect(nextProbability(0.6)).toBe(0.5); // a value from a document between the quarters
    expect([1, 2, 3, 4, 9, 0].map(nextRatchet)).toEqual([2, 3, 4, 1, 1, 2]);
    expect([probabilityText(0.25), ratchetText(3), ratchetText(7)]).toEqual(['25', '×3', '×4']);
  });

  test.each(Object.keys(ROWS) as RowKind[])('%s: records from before the fields existed read as always and once', (row) => {
    const old = defaultSteps(ROWS[row]).map((rec) => {
      const { probability: _p, ratchet: _r, ...rest } = rec as Record<string, unknown>;
      return rest;
    });
    const read = readRecordArray<Record<string, unknown>>(old, ROWS[row].fields, 16);
    expect(read?.[0].probability).toBe(1);
    if ('ratchet' in ROWS[row].fields) expect(read?.[0].ratchet).toBe(1);
    else expect(read?.[0]).not.toHaveProperty('ratchet');
  });

  test('a pasted pattern keeps its chance and repeats within their ranges', () => {
    const wild = JSON.parse(patternToText({ kind: 'drive', length: 4, rows: { drive: defaultSteps(ROWS.drive) } }));
    wild.rows.drive[0] = { ...wild.rows.drive[0], probability: 3, ratchet: 11 };
    const text = JSON.stringify(wild);
    const read = readPattern(text, 'drive');
    expect('pattern' in read && read.pattern.rows.drive![0]).toMatchObject({ probability: 1, ratchet: 4 });
  });

  test('the randomiser leaves chance and repeats alone unless its own setting says otherwise', () => {
    for (const row of ['cutoff', 'resonator', 'env'] as const) {
      const steps = defaultSteps(ROWS[row]).map((s) => ({ ...s, probability: 0.25, ...('ratchet' in s ? { ratchet: 3 } : {}) }));
      const kept = randomWrites(off, row, steps, 'hard', seeded(5));
      expect(kept.every((w) => w.step.probability === 0.25)).toBe(true);
      const drawn = randomWrites(off, row, steps, 'hard', seeded(5), 'on');
      const probabilities = new Set(drawn.map((w) => w.step.probability));
      expect(probabilities.size).toBeGreaterThan(1);
      expect([...probabilities].every((p) => [1, 0.75, 0.5, 0.25].includes(p))).toBe(true);
      if (row !== 'resonator') {
        const ratchets = drawn.map((w) => (w.step as { ratchet: number }).ratchet);
        expect(ratchets.every((r) => r >= 1 && r <= 4)).toBe(true);
      } else {
        expect(drawn[0].step).not.toHaveProperty('ratchet');
      }
      // The values themselves are drawn the same way with the setting on or off.
      expect(drawn.map((w) => w.step.merge)).toEqual(kept.map((w) => w.step.merge));
    }
  });
});

describe('sequencing switches', () => {
  test('the page shows what the native side says and sends both switches as one edit', () => {
    const listeners = new Map<string, (p: unknown) => void>();
    const sent: [string, unknown][] = [];
    const link: NativeLink = {
      connected: true,
      emit: (name, payload) => { if (name !== 'editGroupUpdate') sent.push([name, payload]); },
      listen(name, fn) {
        listeners.set(name, fn);
        return () => listeners.delete(name);
      },
    };
    const store = new PageStore(link);
    store.start();
    sent.length = 0;
    listeners.get('sequencingState')!({ songLock: true, noteRetrigger: false });
    expect(store.get().sequencing).toEqual({ songLock: true, noteRetrigger: false, trigger: 'off', triggerThreshold: 8.5, swing: 0 });
    expect(sent).toEqual([]);
    store.setSequencing({ noteRetrigger: true });
    expect(sent).toEqual([['sequencingUpdate', { songLock: true, noteRetrigger: true, trigger: 'midi', triggerThreshold: 8.5, swing: 0 }]]);
  });
});
