// Step randomiser: correlated random walks for the soft and medium levels,
// independent values for hard, per strip.
import { clamp01 } from './constants';
import type { CutoffStep, DriveStep, EnvStep, FreezeStep, ResStep, ResonatorStep } from './steps';

export type RandomLevel = 'soft' | 'medium' | 'hard';
export const RANDOM_LEVELS: readonly RandomLevel[] = ['soft', 'medium', 'hard'];
export type Rng = () => number;

/** Random walk of `count` values in 0..1; starts at 0.3..0.7 when no start is given. */
export function randomWalk(rng: Rng, count: number, jitter: number, start?: number): number[] {
  let r = start ?? 0.3 + 0.4 * rng();
  const out: number[] = [];
  for (let i = 0; i < count; i++) {
    r = clamp01(r + (rng() - 0.5) * jitter);
    out.push(r);
  }
  return out;
}

export function uniforms(rng: Rng, count: number): number[] {
  return Array.from({ length: count }, () => rng());
}

const SHAPE_MAX: Record<RandomLevel, number> = { soft: 1, medium: 3, hard: 5 };
export const MERGE_CHANCE: Record<RandomLevel, number> = { soft: 0.12, medium: 0.28, hard: 0.45 };

const pick = (rng: Rng, max: number) => Math.floor(rng() * (max + 1));

/** Merge flags for n steps: the last active step never merges. */
function merges(rng: Rng, n: number, level: RandomLevel): boolean[] {
  return Array.from({ length: n }, (_, i) => (i < n - 1 ? rng() < MERGE_CHANCE[level] : false));
}

function shapes(rng: Rng, n: number, level: RandomLevel): number[] {
  return Array.from({ length: n }, () => pick(rng, SHAPE_MAX[level]));
}

/** Builds the first n steps of a strip from the values and per-step extras; what a level does not
    draw (a step's chance and repeats) stays as it was. */
function build<S>(steps: readonly S[], n: number, make: (old: S, i: number) => Partial<S>): S[] {
  return steps.map((s, i) => (i < n ? { ...s, ...make(s, i) } : s));
}

export function randomCutoff(rng: Rng, steps: readonly CutoffStep[], n: number, level: RandomLevel): CutoffStep[] {
  const v = level === 'soft' ? randomWalk(rng, n, 0.08, 0.35 + 0.3 * rng())
    : level === 'medium' ? randomWalk(rng, n, 0.22) : uniforms(rng, n);
  const w = shapes(rng, n, level);
  const m = merges(rng, n, level);
  return build(steps, n, (_, i) => ({ cutoff: v[i], waveform: w[i], merge: m[i] }));
}

export function randomResonance(rng: Rng, steps: readonly ResStep[], n: number, level: RandomLevel): ResStep[] {
  const v = level === 'soft' ? randomWalk(rng, n, 0.08, 0.15 + 0.25 * rng())
    : level === 'medium' ? randomWalk(rng, n, 0.22, 0.3 + 0.3 * rng()) : uniforms(rng, n);
  const w = shapes(rng, n, level);
  const m = merges(rng, n, level);
  return build(steps, n, (_, i) => ({ resonance: v[i], waveform: w[i], merge: m[i] }));
}

const SAT_MAX: Record<RandomLevel, number> = { soft: 1, medium: 2, hard: 3 };

export function randomDrive(rng: Rng, steps: readonly DriveStep[], n: number, level: RandomLevel): DriveStep[] {
  const v = level === 'soft' ? randomWalk(rng, n, 0.08, 0.1 + 0.25 * rng())
    : level === 'medium' ? randomWalk(rng, n, 0.22, 0.25 + 0.3 * rng()) : uniforms(rng, n);
  const w = shapes(rng, n, level);
  const t = Array.from({ length: n }, () => pick(rng, SAT_MAX[level]));
  const m = merges(rng, n, level);
  return build(steps, n, (_, i) => ({ drive: v[i], waveform: w[i], satType: t[i], merge: m[i] }));
}

/** Freeze keeps each step's shape and direction; only wet and merge change. */
export function randomFreeze(rng: Rng, steps: readonly FreezeStep[], n: number, level: RandomLevel): FreezeStep[] {
  const v = level === 'soft' ? randomWalk(rng, n, 0.06, 0.05 + 0.2 * rng()).map((x) => x / 2)
    : level === 'medium' ? randomWalk(rng, n, 0.18, 0.1 + 0.35 * rng()) : uniforms(rng, n);
  const m = merges(rng, n, level);
  return build(steps, n, (old, i) => ({ ...old, wet: v[i], merge: m[i] }));
}

const PITCH_SPAN: Record<RandomLevel, number> = { soft: 7, medium: 12, hard: 24 };

export function randomResonator(rng: Rng, steps: readonly ResonatorStep[], n: number, level: RandomLevel): ResonatorStep[] {
  const mix = level === 'soft' ? randomWalk(rng, n, 0.08, 0.3 + 0.3 * rng())
    : level === 'medium' ? randomWalk(rng, n, 0.2, 0.3 + 0.4 * rng()) : uniforms(rng, n);
  const structure = level === 'soft' ? randomWalk(rng, n, 0.06, 0.35 + 0.3 * rng())
    : level === 'medium' ? randomWalk(rng, n, 0.15, 0.3 + 0.4 * rng()) : uniforms(rng, n);
  const brightness = level === 'soft' ? randomWalk(rng, n, 0.06, 0.4 + 0.2 * rng())
    : level === 'medium' ? randomWalk(rng, n, 0.15, 0.35 + 0.3 * rng()) : uniforms(rng, n);
  const mode = shapes(rng, n, level);
  const p = PITCH_SPAN[level];
  // Math.round would turn -0.4 into -0; keep plain zero for the readouts.
  const pitch = Array.from({ length: n }, () => Math.round((2 * rng() - 1) * p) || 0);
  const m = merges(rng, n, level);
  return build(steps, n, (_, i) => ({
    pitch: pitch[i], mode: mode[i], mix: mix[i], structure: structure[i], brightness: brightness[i], merge: m[i],
  }));
}

export function randomEnv(rng: Rng, steps: readonly EnvStep[], n: number, level: RandomLevel): EnvStep[] {
  const v = level === 'soft' ? randomWalk(rng, n, 0.08, 0.3 + 0.4 * rng())
    : level === 'medium' ? randomWalk(rng, n, 0.22) : uniforms(rng, n);
  const w = shapes(rng, n, level);
  const m = merges(rng, n, level);
  return build(steps, n, (_, i) => ({ value: v[i], waveform: w[i], merge: m[i] }));
}
