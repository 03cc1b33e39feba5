// The sound behind the steps: for each step strip, the input and output
// waveform envelope of the last pass over its loop, a quarter step per column.
import { STEP_COUNT, clamp } from './constants';

export type ScopeStrip = 'filter' | 'drive' | 'resonator' | 'freeze' | 'env1' | 'env2' | 'env3';
export const SCOPE_STRIPS: readonly ScopeStrip[] = ['filter', 'drive', 'resonator', 'freeze', 'env1', 'env2', 'env3'];

export const COLUMNS_PER_STEP = 4;
export const SCOPE_COLUMNS = STEP_COUNT * COLUMNS_PER_STEP;
/** A sample value of ±1 arrives as ±64. */
export const SCOPE_FULL = 64;

/** One column: the input's minimum and maximum, then the output's. */
export type ScopeColumn = readonly [preMin: number, preMax: number, postMin: number, postMax: number];
/** A strip's columns; null where nothing has arrived yet. */
export type StripScope = readonly (ScopeColumn | null)[];

export const EMPTY_STRIP_SCOPE: StripScope = Array.from({ length: SCOPE_COLUMNS }, () => null);

export function emptyStepScopes(): Record<ScopeStrip, StripScope> {
  return Object.fromEntries(SCOPE_STRIPS.map((s) => [s, EMPTY_STRIP_SCOPE])) as Record<ScopeStrip, StripScope>;
}

/** The scope strip of an envelope instance (0..2). */
export const envScopeStrip = (instance: number) => `env${instance + 1}` as ScopeStrip;

/** A run of columns as the native side sends it. */
export interface ScopeRun { at: number; columns: ScopeColumn[] }

/** A level as the page keeps it: a whole number within ±64, silence as 0 (never -0). */
const level = (v: number) => clamp(Math.round(v), -SCOPE_FULL, SCOPE_FULL) || 0;
const ordered = (a: number, b: number): [number, number] => (a <= b ? [a, b] : [b, a]);

/**
 * One strip's run in a "stepScope": `at`, the first column it carries, and
 * `pre` and `post`, a minimum and a maximum per column. Null when it is not
 * such a run or would reach past the last column. Values are rounded and kept
 * to ±64, and a minimum above its maximum swaps with it.
 */
export function readScopeRun(p: unknown): ScopeRun | null {
  if (p === null || typeof p !== 'object' || Array.isArray(p)) return null;
  const { at, pre, post } = p as Record<string, unknown>;
  if (typeof at !== 'number' || !Number.isInteger(at) || at < 0 || at >= SCOPE_COLUMNS) return null;
  if (!Array.isArray(pre) || !Array.isArray(post) || pre.length !== post.length || pre.length % 2 !== 0) return null;
  const count = pre.length / 2;
  if (at + count > SCOPE_COLUMNS) return null;
  const finite = (v: unknown) => typeof v === 'number' && Number.isFinite(v);
  if (!pre.every(finite) || !post.every(finite)) return null;
  const columns: ScopeColumn[] = [];
  for (let k = 0; k < count; k++) {
    const [a, b] = ordered(level(pre[2 * k]), level(pre[2 * k + 1]));
    const [c, d] = ordered(level(post[2 * k]), level(post[2 * k + 1]));
    columns.push([a, b, c, d]);
  }
  return { at, columns };
}

export const sameColumn = (a: ScopeColumn | null, b: ScopeColumn | null) =>
  a === b || (a !== null && b !== null && a[0] === b[0] && a[1] === b[1] && a[2] === b[2] && a[3] === b[3]);

/** The strip's columns with the run written over them; the same array when nothing changed. */
export function mergeScopeRun(scope: StripScope, run: ScopeRun): StripScope {
  let next: (ScopeColumn | null)[] | null = null;
  run.columns.forEach((col, k) => {
    const c = run.at + k;
    if (sameColumn(scope[c], col)) return;
    next ??= scope.slice();
    next[c] = col;
  });
  return next ?? scope;
}

/**
 * A "stepScope" merged into the strips' columns: each strip's run that
 * reads is written, any other key or malformed run is left out. The same
 * object when nothing changed.
 */
export function mergeStepScope(scopes: Record<ScopeStrip, StripScope>, p: unknown): Record<ScopeStrip, StripScope> {
  if (p === null || typeof p !== 'object' || Array.isArray(p)) return scopes;
  let next: Record<ScopeStrip, StripScope> | null = null;
  for (const [key, entry] of Object.entries(p as Record<string, unknown>)) {
    if (!(SCOPE_STRIPS as readonly string[]).includes(key)) continue;
    const strip = key as ScopeStrip;
    const run = readScopeRun(entry);
    if (!run) continue;
    const merged = mergeScopeRun((next ?? scopes)[strip], run);
    if (merged === (next ?? scopes)[strip]) continue;
    next ??= { ...scopes };
    next[strip] = merged;
  }
  return next ?? scopes;
}

/** The columns a strip of `length` steps shows: those of its steps, nothing past its loop. */
export const shownColumns = (length: number) => clamp(Math.round(length), 0, STEP_COUNT) * COLUMNS_PER_STEP;
