// A step's chance of playing and its repeats: the values the strips cycle
// through, their labels, and the randomiser's own setting for them.
import type { Rng } from './random';

/** The probabilities a click steps through, from always down to never. */
export const PROBABILITY_STEPS: readonly number[] = [1, 0.75, 0.5, 0.25, 0];
export const MAX_RATCHET = 4;

/** The next probability down the cycle (from any value, the next listed one below it; from 0, back to 1). */
export function nextProbability(p: number): number {
  return PROBABILITY_STEPS.find((v) => v < p - 1e-6) ?? PROBABILITY_STEPS[0];
}

/** 1, 2, 3, 4 and round again. */
export function nextRatchet(r: number): number {
  const whole = Math.min(Math.max(Math.round(r), 1), MAX_RATCHET);
  return (whole % MAX_RATCHET) + 1;
}

export function probabilityText(p: number): string {
  return `${Math.round(Math.min(Math.max(p, 0), 1) * 100)}`;
}

export function ratchetText(r: number): string {
  return `×${Math.min(Math.max(Math.round(r), 1), MAX_RATCHET)}`;
}

/** How much the randomiser touches chance and repeats: not at all (the default), or with some. */
export type ChanceLevel = 'off' | 'on';

/** A step's chance and repeats as the randomiser draws them: mostly certain and single, some less. */
export function randomChance(rng: Rng): { probability: number; ratchet: number } {
  const p = rng();
  const probability = p < 0.6 ? 1 : p < 0.8 ? 0.75 : p < 0.93 ? 0.5 : 0.25;
  const r = rng();
  const ratchet = r < 0.7 ? 1 : r < 0.85 ? 2 : r < 0.95 ? 3 : 4;
  return { probability, ratchet };
}
