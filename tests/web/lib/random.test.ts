import { randomWalk, type RandomLevel } from '@src/lib/random';
import { randomWrites, type EuclidState } from '@src/lib/stripops';
import { ROWS, defaultSteps, stepValue, withStepValue, type RowKind } from '@src/lib/steps';

/** Small deterministic generator so failures can be replayed. */
function seeded(seed: number) {
  let s = seed >>> 0;
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

const off = (n: number): EuclidState => ({ on: false, n, pattern: [], remembered: {} });
const maxStep = (v: number[]) => Math.max(...v.slice(1).map((x, i) => Math.abs(x - v[i])));

describe('random walk', () => {
  test('moves at most half the jitter per value and stays in 0..1', () => {
    for (let seed = 1; seed < 50; seed++) {
      const v = randomWalk(seeded(seed), 200, 0.22, 0.95);
      expect(maxStep([0.95, ...v])).toBeLessThanOrEqual(0.11 + 1e-12);
      expect(Math.min(...v)).toBeGreaterThanOrEqual(0);
      expect(Math.max(...v)).toBeLessThanOrEqual(1);
    }
  });

  test('without a start it begins within 0.3..0.7 (plus one jitter step)', () => {
    for (let seed = 1; seed < 50; seed++) {
      const [first] = randomWalk(seeded(seed), 1, 0.08);
      expect(first).toBeGreaterThanOrEqual(0.26);
      expect(first).toBeLessThanOrEqual(0.74);
    }
  });
});

describe('randomiser per strip and level', () => {
  const LIMITS: Record<RandomLevel, { shape: number; sat: number; pitch: number; jitter: number | null }> = {
    soft: { shape: 1, sat: 1, pitch: 7, jitter: 0.08 },
    medium: { shape: 3, sat: 2, pitch: 12, jitter: 0.22 },
    hard: { shape: 5, sat: 3, pitch: 24, jitter: null },
  };
  const rows: RowKind[] = ['cutoff', 'resonance', 'drive', 'freeze', 'resonator', 'env'];

  for (const row of rows) {
    for (const level of ['soft', 'medium', 'hard'] as RandomLevel[]) {
      test(`${row} ${level}: fields in range, steps n.. untouched, no merge on step n-1`, () => {
        const marker: Record<string, number | boolean> = withStepValue(row, { ...ROWS[row].initial, merge: true }, 0.123);
        const steps = defaultSteps(ROWS[row]).map(() => ({ ...marker }));
        let merged = 0;
        for (let seed = 1; seed <= 40; seed++) {
          const n = 6;
          const writes = randomWrites(off(n), row, steps, level, seeded(seed));
          expect(writes.map((w) => w.index)).toEqual([0, 1, 2, 3, 4, 5]);
          expect(writes[5].step.merge).toBe(false);
          merged += writes.filter((w) => w.step.merge).length;
          const values = writes.map((w) => stepValue(row, w.step));
          for (const v of values) expect(v).toBeGreaterThanOrEqual(0);
          for (const v of values) expect(v).toBeLessThanOrEqual(row === 'freeze' && level === 'soft' ? 0.5 : 1);
          const lim = LIMITS[level];
          if (row !== 'freeze' && lim.jitter !== null && row !== 'resonator') {
            expect(maxStep(values)).toBeLessThanOrEqual(lim.jitter / 2 + 1e-12);
          }
          for (const w of writes) {
            const s: Record<string, number | boolean> = w.step;
            if (row === 'freeze') {
              // Shape and direction are kept.
              expect([s.waveform, s.reverse]).toEqual([marker.waveform, marker.reverse]);
            } else if (row === 'resonator') {
              expect(s.mode).toBeLessThanOrEqual(lim.shape);
              expect(Math.abs(s.pitch as number)).toBeLessThanOrEqual(lim.pitch);
              expect(Number.isInteger(s.pitch)).toBe(true);
            } else {
              expect(s.waveform).toBeGreaterThanOrEqual(0);
              expect(s.waveform).toBeLessThanOrEqual(lim.shape);
            }
            if (row === 'drive') expect(s.satType).toBeLessThanOrEqual(lim.sat);
          }
        }
        // Merges do happen below n - 1.
        expect(merged).toBeGreaterThan(0);
      });
    }
  }

  test('soft freeze values are halved walks starting low', () => {
    const steps = defaultSteps(ROWS.freeze);
    for (let seed = 1; seed < 30; seed++) {
      const w = randomWrites(off(16), 'freeze', steps, 'soft', seeded(seed)).map((x) => x.step.wet);
      expect(Math.max(...w)).toBeLessThanOrEqual((0.25 + 16 * 0.03) / 2 + 1e-9);
    }
  });
});
