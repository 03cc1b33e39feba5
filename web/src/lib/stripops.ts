// What a strip sends for its Euclidean mode, randomiser and reset: lists of
// complete step records, planned without touching the page.
import { randomChance, type ChanceLevel } from './chance';
import { STEP_COUNT } from './constants';
import {
  randomCutoff, randomDrive, randomEnv, randomFreeze, randomResonance, randomResonator, type RandomLevel, type Rng,
} from './random';
import { ROWS, stepValue, withStepValue, type RowKind, type StepByRow, type StepOf, type StepWrite } from './steps';

export type { StepWrite };

/** Euclidean mode of one strip: the pattern over the loop and the values it silences. */
export interface EuclidState {
  on: boolean;
  n: number;
  pattern: boolean[];
  /** Values the steps had (or were given) while the pattern silences some of them. */
  remembered: Partial<Record<RowKind, number[]>>;
}

export function isMuted(e: EuclidState, i: number): boolean {
  return e.on && i < e.n && !e.pattern[i];
}

/** Record to send for a new step value: remembered while the pattern is on, silenced where it mutes. */
export function placeStep<R extends RowKind>(e: EuclidState, row: R, index: number, rec: StepOf<R>): StepWrite<R> {
  if (e.on) {
    const rem = (e.remembered[row] ??= []);
    rem[index] = stepValue(row, rec);
    if (isMuted(e, index)) rec = withStepValue(row, rec, 0);
  }
  return { row, index, step: rec };
}

export function rememberValues<R extends RowKind>(row: R, steps: readonly StepOf<R>[]): number[] {
  return steps.map((s) => stepValue(row, s));
}

/** Active steps take their remembered value on a beat and 0 elsewhere. */
export function patternWrites<R extends RowKind>(e: EuclidState, row: R, steps: readonly StepOf<R>[]): StepWrite<R>[] {
  const rem = e.remembered[row] ?? [];
  const out: StepWrite<R>[] = [];
  for (let i = 0; i < e.n; i++) {
    const v = e.pattern[i] ? (rem[i] ?? stepValue(row, steps[i])) : 0;
    out.push({ row, index: i, step: withStepValue(row, steps[i], v) });
  }
  return out;
}

/** Active steps get their remembered values back when the pattern goes off. */
export function restoreWrites<R extends RowKind>(e: EuclidState, row: R, steps: readonly StepOf<R>[]): StepWrite<R>[] {
  const rem = e.remembered[row] ?? [];
  const out: StepWrite<R>[] = [];
  for (let i = 0; i < e.n; i++) {
    out.push({ row, index: i, step: withStepValue(row, steps[i], rem[i] ?? stepValue(row, steps[i])) });
  }
  return out;
}

export function resetWrites<R extends RowKind>(e: EuclidState, row: R): StepWrite<R>[] {
  return Array.from({ length: STEP_COUNT }, (_, i) => placeStep(e, row, i, { ...ROWS[row].reset }));
}

const RANDOMISERS: {
  [R in RowKind]: (rng: Rng, steps: readonly StepByRow[R][], n: number, level: RandomLevel) => StepByRow[R][];
} = {
  cutoff: randomCutoff,
  resonance: randomResonance,
  drive: randomDrive,
  freeze: randomFreeze,
  resonator: randomResonator,
  env: randomEnv,
};

/** New records for steps 0 .. n-1; later steps are left alone. With `chance` on, each step's
    probability (and, where the row has them, its repeats) are drawn too; otherwise they stay. */
export function randomWrites<R extends RowKind>(
  e: EuclidState, row: R, steps: readonly StepOf<R>[], level: RandomLevel, rng: Rng, chance: ChanceLevel = 'off',
): StepWrite<R>[] {
  const next = RANDOMISERS[row](rng, steps, e.n, level);
  return next.slice(0, e.n).map((rec, i) => {
    if (chance === 'off') return placeStep(e, row, i, { ...rec });
    const drawn = randomChance(rng);
    const withChance = 'ratchet' in rec ? { ...rec, ...drawn } : { ...rec, probability: drawn.probability };
    return placeStep(e, row, i, withChance);
  });
}
