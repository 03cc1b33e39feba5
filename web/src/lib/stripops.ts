// What a strip sends for its Euclidean mode, randomiser and reset: lists of
// complete step records, planned without touching the page.
import { STEP_COUNT } from './constants';
import {
  randomCutoff, randomDrive, randomEnv, randomFreeze, randomResonance, randomResonator, type RandomLevel, type Rng,
} from './random';
import { ROWS, type RowKind } from './steps';

export type Rec = Record<string, number | boolean>;
export interface StepWrite { row: RowKind; index: number; step: Rec }

/** Euclidean mode of one strip: the pattern over the loop and the values it silences. */
export interface EuclidState {
  on: boolean;
  n: number;
  pattern: boolean[];
  /** Values the steps had (or were given) while the pattern silences some of them. */
  remembered: Partial<Record<RowKind, number[]>>;
}

export const valueField = (row: RowKind) => ROWS[row].valueField as string;

export function isMuted(e: EuclidState, i: number): boolean {
  return e.on && i < e.n && !e.pattern[i];
}

/** Record to send for a new step value: remembered while the pattern is on, silenced where it mutes. */
export function placeStep(e: EuclidState, row: RowKind, index: number, rec: Rec): StepWrite {
  const f = valueField(row);
  if (e.on) {
    const rem = (e.remembered[row] ??= []);
    rem[index] = rec[f] as number;
    if (isMuted(e, index)) rec = { ...rec, [f]: 0 };
  }
  return { row, index, step: rec };
}

export function rememberValues(row: RowKind, steps: readonly Rec[]): number[] {
  return steps.map((s) => s[valueField(row)] as number);
}

/** Active steps take their remembered value on a beat and 0 elsewhere. */
export function patternWrites(e: EuclidState, row: RowKind, steps: readonly Rec[]): StepWrite[] {
  const f = valueField(row);
  const rem = e.remembered[row] ?? [];
  const out: StepWrite[] = [];
  for (let i = 0; i < e.n; i++) {
    const v = e.pattern[i] ? (rem[i] ?? (steps[i][f] as number)) : 0;
    out.push({ row, index: i, step: { ...steps[i], [f]: v } });
  }
  return out;
}

/** Active steps get their remembered values back when the pattern goes off. */
export function restoreWrites(e: EuclidState, row: RowKind, steps: readonly Rec[]): StepWrite[] {
  const f = valueField(row);
  const rem = e.remembered[row] ?? [];
  const out: StepWrite[] = [];
  for (let i = 0; i < e.n; i++) out.push({ row, index: i, step: { ...steps[i], [f]: rem[i] ?? steps[i][f] } });
  return out;
}

export function resetWrites(e: EuclidState, row: RowKind): StepWrite[] {
  return Array.from({ length: STEP_COUNT }, (_, i) => placeStep(e, row, i, { ...(ROWS[row].reset as unknown as Rec) }));
}

const RANDOMISERS: Record<RowKind, (rng: Rng, steps: never[], n: number, level: RandomLevel) => unknown[]> = {
  cutoff: randomCutoff as never,
  resonance: randomResonance as never,
  drive: randomDrive as never,
  freeze: randomFreeze as never,
  resonator: randomResonator as never,
  env: randomEnv as never,
};

/** New records for steps 0 .. n-1; later steps are left alone. */
export function randomWrites(e: EuclidState, row: RowKind, steps: readonly Rec[], level: RandomLevel, rng: Rng): StepWrite[] {
  const next = RANDOMISERS[row](rng, steps as never[], e.n, level) as Rec[];
  return next.slice(0, e.n).map((rec, i) => placeStep(e, row, i, { ...rec }));
}
