// Whole step patterns: the text form they travel in through the clipboard,
// and the transforms a strip offers (rotate, reverse, invert).
//
// The text is JSON:
//   { "format": "kolvane-pattern", "version": 1, "kind": "filter",
//     "length": 16, "rows": { "cutoff": [16 records], "resonance": [16 records] } }
// `kind` is the strip it came from: "filter" (cutoff and resonance rows),
// "drive", "freeze", "resonator" or "envelope" (any of the three envelopes).
// Each record has the fields of its row, as the native side sends them.
import { RES_MODE_NAMES, SAT_TYPE_LABELS, STEP_COUNT, STEP_WAVEFORM_COUNT, clamp } from './constants';
import { ROWS, clampLength, readRecordArray, type RowKind, type StepByRow, type StepOf } from './steps';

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

/** The rows a pattern carries, each with its own step record. */
export type PatternRows = { [R in RowKind]?: StepOf<R>[] };

export interface Pattern {
  kind: PatternKind;
  length: number;
  rows: PatternRows;
}

function putRow<R extends RowKind>(rows: { [K in R]?: StepOf<K>[] }, row: R, steps: readonly StepOf<R>[]) {
  rows[row] = [...steps];
}

/** The pattern of a strip of `kind`, each of its rows taken from `steps`. */
export function takePattern(
  kind: PatternKind, length: number, steps: <R extends RowKind>(row: R) => readonly StepOf<R>[],
): Pattern {
  const rows: PatternRows = {};
  for (const row of PATTERN_ROWS[kind]) putRow(rows, row, steps(row));
  return { kind, length, rows };
}

export function patternToText(p: Pattern): string {
  const rows = Object.fromEntries(PATTERN_ROWS[p.kind].map((row) => [row, p.rows[row] ?? []]));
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
  const rows: PatternRows = {};
  for (const row of PATTERN_ROWS[kind]) {
    if (!readRow(rows, row, (d.rows as Record<string, unknown>)[row])) return { error: 'The pattern is damaged.' };
  }
  return { pattern: { kind, length: clampLength(d.length), rows } };
}

function readRow<R extends RowKind>(rows: PatternRows, row: R, payload: unknown): boolean {
  const steps = readRecordArray<StepOf<R>>(inRange(row, payload), ROWS[row].fields, STEP_COUNT);
  if (steps) putRow(rows, row, steps);
  return steps !== undefined;
}

/** Whole-number fields and the values a strip can show for them. */
const INT_LIMITS: Record<string, [number, number]> = {
  waveform: [0, STEP_WAVEFORM_COUNT - 1],
  satType: [0, SAT_TYPE_LABELS.length - 1],
  pitch: [-24, 24],
  mode: [0, RES_MODE_NAMES.length - 1],
  ratchet: [1, 4],
};

/**
 * Brings every number of a pasted row inside what the strip can show, before
 * the row is read strictly: a value from a hand-edited pattern is kept at its
 * nearest limit rather than refused.
 */
function inRange(row: RowKind, payload: unknown): unknown {
  if (!Array.isArray(payload)) return payload;
  const fields = Object.entries(ROWS[row].fields);
  return payload.map((item: unknown) => {
    if (item === null || typeof item !== 'object') return item;
    const rec: Record<string, unknown> = { ...item };
    for (const [name, type] of fields) {
      const v = rec[name];
      if (typeof v !== 'number' || !Number.isFinite(v)) continue;
      if (type === 'number') rec[name] = clamp(v, 0, 1);
      else if (type === 'int') rec[name] = clamp(v, ...(INT_LIMITS[name] ?? [0, 0]));
    }
    return rec;
  });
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
export function reverseSteps<S extends { merge: boolean }>(steps: readonly S[], n: number): S[] {
  const out = [...steps];
  for (let i = 0; i < n; i++) {
    // The last step's flag joins nothing inside the loop and stays where it is.
    const merge = i < n - 1 ? steps[n - 2 - i].merge : steps[n - 1].merge;
    out[i] = { ...steps[n - 1 - i], merge };
  }
  return out;
}

/** 1 − v, kept to six places so that inverting twice gives the value back. */
const flip = (v: number) => Number((1 - v).toFixed(6));

const INVERTERS: { [R in RowKind]: (step: StepByRow[R]) => StepByRow[R] } = {
  cutoff: (s) => ({ ...s, cutoff: flip(s.cutoff) }),
  resonance: (s) => ({ ...s, resonance: flip(s.resonance) }),
  drive: (s) => ({ ...s, drive: flip(s.drive) }),
  freeze: (s) => ({ ...s, wet: flip(s.wet) }),
  resonator: (s) => ({ ...s, mix: flip(s.mix), structure: flip(s.structure), brightness: flip(s.brightness) }),
  env: (s) => ({ ...s, value: flip(s.value) }),
};

/** 1 − v for every 0..1 value of the row's steps; pitches, shapes and switches stay. */
export function invertSteps<R extends RowKind>(row: R, steps: readonly StepOf<R>[], n: number): StepOf<R>[] {
  const invert = INVERTERS[row];
  return steps.map((s, i) => (i < n ? invert(s) : s));
}
