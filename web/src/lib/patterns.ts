// Whole step patterns: the text form they travel in through the clipboard,
// and the transforms a strip offers (rotate, reverse, invert).
//
// The text is JSON:
//   { "format": "kolvane-pattern", "version": 1, "kind": "filter",
//     "length": 16, "rows": { "cutoff": [16 records], "resonance": [16 records] } }
// `kind` is the strip it came from: "filter" (cutoff and resonance rows),
// "drive", "freeze", "resonator" or "envelope" (any of the three envelopes).
// Each record has the fields of its row, as the native side sends them.
import { STEP_COUNT } from './constants';
import { ROWS, clampLength, readRecordArray, type RowKind } from './steps';
import type { Rec } from './stripops';

export const PATTERN_FORMAT = 'kolvane-pattern';
export const PATTERN_VERSION = 1;

export type PatternKind = 'filter' | 'drive' | 'freeze' | 'resonator' | 'envelope';

export const PATTERN_ROWS: Record<PatternKind, readonly RowKind[]> = {
  filter: ['cutoff', 'resonance'],
  drive: ['drive'],
  freeze: ['freeze'],
  resonator: ['resonator'],
  envelope: ['env'],
};

export const PATTERN_KIND_NAMES: Record<PatternKind, string> = {
  filter: 'filter', drive: 'drive', freeze: 'freeze', resonator: 'resonator', envelope: 'envelope',
};

export interface Pattern {
  kind: PatternKind;
  length: number;
  rows: Partial<Record<RowKind, Rec[]>>;
}

export function patternToText(p: Pattern): string {
  const rows: Record<string, Rec[]> = {};
  for (const row of PATTERN_ROWS[p.kind]) rows[row] = p.rows[row] ?? [];
  return JSON.stringify({ format: PATTERN_FORMAT, version: PATTERN_VERSION, kind: p.kind, length: p.length, rows });
}

export type PatternRead = { pattern: Pattern } | { error: string };

/**
 * Reads a pattern for a strip of `kind`. Anything else — text that is not
 * ours, a newer version, another kind of strip, a record missing a field —
 * is refused with a sentence saying why.
 */
export function readPattern(text: string, kind: PatternKind): PatternRead {
  let data: unknown;
  try {
    data = JSON.parse(text);
  } catch {
    return { error: 'The clipboard holds no step pattern.' };
  }
  if (data === null || typeof data !== 'object' || (data as Record<string, unknown>).format !== PATTERN_FORMAT) {
    return { error: 'The clipboard holds no step pattern.' };
  }
  const d = data as Record<string, unknown>;
  if (d.version !== PATTERN_VERSION) return { error: 'This pattern comes from a newer version.' };
  if (d.kind !== kind) {
    const from = typeof d.kind === 'string' && d.kind in PATTERN_ROWS ? PATTERN_KIND_NAMES[d.kind as PatternKind] : 'unknown';
    return { error: `A ${from} pattern does not fit a ${PATTERN_KIND_NAMES[kind]} strip.` };
  }
  if (typeof d.length !== 'number' || !Number.isFinite(d.length) || d.rows === null || typeof d.rows !== 'object') {
    return { error: 'The pattern is damaged.' };
  }
  const rows: Pattern['rows'] = {};
  for (const row of PATTERN_ROWS[kind]) {
    const arr = readRecordArray<Rec>((d.rows as Record<string, unknown>)[row], ROWS[row].fields, STEP_COUNT);
    if (!arr) return { error: 'The pattern is damaged.' };
    rows[row] = arr.map((rec) => clampRecord(row, rec));
  }
  return { pattern: { kind, length: clampLength(d.length), rows } };
}

/** Keeps every field of a pasted record inside what the strip can show. */
function clampRecord(row: RowKind, rec: Rec): Rec {
  const out: Rec = {};
  const limits: Record<string, [number, number]> = { waveform: [0, 5], satType: [0, 3], pitch: [-24, 24], mode: [0, 5] };
  for (const [name, type] of Object.entries(ROWS[row].fields)) {
    const v = rec[name];
    if (type === 'bool') out[name] = v === true;
    else if (type === 'number') out[name] = Math.min(1, Math.max(0, v as number));
    else out[name] = Math.min(limits[name]?.[1] ?? 0, Math.max(limits[name]?.[0] ?? 0, v as number));
  }
  return out;
}

// ---- transforms -------------------------------------------------------------
// Each acts on the steps inside the loop (the first n) and leaves the others.

/** Moves every step one place right (+1) or left (-1) inside the loop, wrapping round; merge flags travel with their steps. */
export function rotateSteps<S>(steps: readonly S[], n: number, by: 1 | -1): S[] {
  const out = [...steps];
  for (let i = 0; i < n; i++) out[(i + by + n) % n] = steps[i];
  return out;
}

/**
 * Plays the loop backwards. A merge flag joins a step to the next one, so the
 * flags are mirrored between the pairs they join: groups stay groups.
 */
export function reverseSteps<S extends Rec>(steps: readonly S[], n: number): S[] {
  const out = [...steps];
  for (let i = 0; i < n; i++) out[i] = { ...steps[n - 1 - i] };
  for (let i = 0; i < n - 1; i++) (out[i] as Rec).merge = steps[n - 2 - i].merge;
  if (n > 0) (out[n - 1] as Rec).merge = steps[n - 1].merge;
  return out;
}

/** 1 − v for every 0..1 value of the row's steps; pitches, shapes and switches stay. */
export function invertSteps<S extends Rec>(row: RowKind, steps: readonly S[], n: number): S[] {
  const numbers = Object.entries(ROWS[row].fields).filter(([, t]) => t === 'number').map(([name]) => name);
  return steps.map((s, i) => {
    if (i >= n) return s;
    const next: Rec = { ...s };
    for (const name of numbers) next[name] = Number((1 - (s[name] as number)).toFixed(6));
    return next as S;
  });
}
