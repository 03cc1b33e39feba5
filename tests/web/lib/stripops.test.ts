import { euclidPattern } from '@src/lib/euclid';
import { patternWrites, placeStep, resetWrites, restoreWrites, type EuclidState } from '@src/lib/stripops';
import type { CutoffStep } from '@src/lib/steps';

const cutoffSteps = (values: number[]): CutoffStep[] =>
  Array.from({ length: 16 }, (_, i) => ({ cutoff: values[i] ?? 0.5, waveform: 1, merge: i === 0 }));

function euclid(k: number, n: number, remembered: number[] = []): EuclidState {
  return { on: true, n, pattern: euclidPattern(k, n), remembered: { cutoff: remembered } };
}

describe('reset records', () => {
  test.each([
    { row: 'cutoff', want: { cutoff: 0.5, waveform: 0, merge: false, probability: 1, ratchet: 1 } },
    { row: 'resonance', want: { resonance: 0.25, waveform: 0, merge: false, probability: 1, ratchet: 1 } },
    { row: 'drive', want: { drive: 0.5, waveform: 0, satType: 0, merge: false, probability: 1, ratchet: 1 } },
    { row: 'freeze', want: { wet: 0, waveform: 0, merge: false, reverse: false, probability: 1, ratchet: 1 } },
    { row: 'resonator', want: { pitch: 0, mode: 0, mix: 0, structure: 0.5, brightness: 0.5, merge: false, probability: 1 } },
    { row: 'env', want: { value: 0.5, waveform: 0, merge: false, probability: 1, ratchet: 1 } },
  ] as const)('$row: all 16 steps get the reset record', ({ row, want }) => {
    const writes = resetWrites({ on: false, n: 8, pattern: [], remembered: {} }, row);
    expect(writes.map((w) => w.index)).toEqual([...Array(16).keys()]);
    for (const w of writes) expect(w.step).toEqual(want);
  });

  test('with the pattern on, muted steps are sent as 0 but remember the reset value', () => {
    const e = euclid(3, 8);
    const writes = resetWrites(e, 'cutoff');
    // K=3, n=8: beats on 2, 5, 7; steps 8..15 lie outside the loop and are never muted.
    expect(writes.map((w) => w.step.cutoff)).toEqual([0, 0, 0.5, 0, 0, 0.5, 0, 0.5, ...Array(8).fill(0.5)]);
    expect(e.remembered.cutoff).toEqual(Array(16).fill(0.5));
  });
});

describe('Euclidean mode', () => {
  const steps = cutoffSteps([0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9]);

  test('laying the pattern: beats keep their remembered value, others go to 0, steps past n untouched', () => {
    const e = euclid(3, 8, steps.map((s) => s.cutoff as number));
    const writes = patternWrites(e, 'cutoff', steps);
    expect(writes).toHaveLength(8);
    expect(writes.map((w) => w.step.cutoff)).toEqual([0, 0, 0.3, 0, 0, 0.6, 0, 0.8]);
    // Every write is the complete record.
    expect(writes[2].step).toEqual({ cutoff: 0.3, waveform: 1, merge: false });
  });

  test('an edit stores the remembered value and sends 0 on a muted step', () => {
    const e = euclid(3, 8, Array(16).fill(0.5));
    expect(placeStep(e, 'cutoff', 2, { ...steps[2], cutoff: 0.9 }).step.cutoff).toBe(0.9);
    expect(placeStep(e, 'cutoff', 3, { ...steps[3], cutoff: 0.7 }).step.cutoff).toBe(0);
    expect(e.remembered.cutoff!.slice(0, 4)).toEqual([0.5, 0.5, 0.9, 0.7]);
  });

  test('switching off brings back the remembered values of the active steps', () => {
    const muted = cutoffSteps([0, 0, 0.3, 0, 0, 0.6, 0, 0.8]);
    const e = euclid(3, 8, [0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8]);
    expect(restoreWrites(e, 'cutoff', muted).map((w) => w.step.cutoff)).toEqual([0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8]);
  });
});
