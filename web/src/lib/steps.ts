// Step records of every sequencer row, their defaults, reset records, the
// validation of native step arrays, and the merge-group rules.
import { STEP_COUNT, clamp } from './constants';

/** How likely a step (its group) plays, 0..1, and how often its shape runs within it, 1..4. */
export interface StepChance { probability: number; ratchet: number }
export interface CutoffStep extends StepChance { cutoff: number; waveform: number; merge: boolean }
export interface ResStep extends StepChance { resonance: number; waveform: number; merge: boolean }
export interface DriveStep extends StepChance { drive: number; waveform: number; satType: number; merge: boolean }
export interface FreezeStep extends StepChance { wet: number; waveform: number; merge: boolean; reverse: boolean }
/** The resonator's steps have no shape to repeat: a probability only. */
export interface ResonatorStep {
  pitch: number; mode: number; mix: number; structure: number; brightness: number; merge: boolean; probability: number;
}
export interface EnvStep extends StepChance { value: number; waveform: number; merge: boolean }

/** Fields a record may lack (it was written before they existed): they read as these. */
export const FIELD_DEFAULTS: Record<string, number> = { probability: 1, ratchet: 1 };
const CHANCE_FIELDS = { probability: 'number', ratchet: 'int' } as const;
const CHANCE = { probability: 1, ratchet: 1 };
export interface TargetConfig { depth: number; invert: boolean; min: number; max: number }

export type AnyStep = CutoffStep | ResStep | DriveStep | FreezeStep | ResonatorStep | EnvStep;

/** The six sequencer rows the page edits. */
export type RowKind = 'cutoff' | 'resonance' | 'drive' | 'freeze' | 'resonator' | 'env';
/** The rows shown as a strip of faders over a preview curve (the resonator has a grid of its own). */
export type StripRow = Exclude<RowKind, 'resonator'>;

/** The step record of each row. */
export interface StepByRow {
  cutoff: CutoffStep; resonance: ResStep; drive: DriveStep; freeze: FreezeStep; resonator: ResonatorStep; env: EnvStep;
}
export type StepOf<R extends RowKind> = StepByRow[R];

/** A complete step record bound for a row; the row names the record's type. */
export interface StepWrite<R extends RowKind = RowKind> { row: R; index: number; step: StepOf<R> }

export interface RowSpec<S> {
  /** The value the Euclidean pattern, the randomiser's level and the fader act on. */
  value(step: S): number;
  withValue(step: S, v: number): S;
  /** Fields and their types, in the order the native side sends them. */
  fields: Record<string, 'number' | 'int' | 'bool'>;
  initial: S;
  reset: S;
}

export const ROWS: { [R in RowKind]: RowSpec<StepByRow[R]> } = {
  cutoff: {
    value: (st) => st.cutoff,
    withValue: (st, v) => ({ ...st, cutoff: v }),
    fields: { cutoff: 'number', waveform: 'int', merge: 'bool', ...CHANCE_FIELDS },
    initial: { cutoff: 0, waveform: 0, merge: false, ...CHANCE },
    reset: { cutoff: 0.5, waveform: 0, merge: false, ...CHANCE },
  },
  resonance: {
    value: (st) => st.resonance,
    withValue: (st, v) => ({ ...st, resonance: v }),
    fields: { resonance: 'number', waveform: 'int', merge: 'bool', ...CHANCE_FIELDS },
    initial: { resonance: 0.25, waveform: 0, merge: false, ...CHANCE },
    reset: { resonance: 0.25, waveform: 0, merge: false, ...CHANCE },
  },
  drive: {
    value: (st) => st.drive,
    withValue: (st, v) => ({ ...st, drive: v }),
    fields: { drive: 'number', waveform: 'int', satType: 'int', merge: 'bool', ...CHANCE_FIELDS },
    initial: { drive: 0, waveform: 0, satType: 0, merge: false, ...CHANCE },
    reset: { drive: 0.5, waveform: 0, satType: 0, merge: false, ...CHANCE },
  },
  freeze: {
    value: (st) => st.wet,
    withValue: (st, v) => ({ ...st, wet: v }),
    fields: { wet: 'number', waveform: 'int', merge: 'bool', reverse: 'bool', ...CHANCE_FIELDS },
    initial: { wet: 0, waveform: 0, merge: false, reverse: false, ...CHANCE },
    reset: { wet: 0, waveform: 0, merge: false, reverse: false, ...CHANCE },
  },
  resonator: {
    value: (st) => st.mix,
    withValue: (st, v) => ({ ...st, mix: v }),
    fields: { pitch: 'int', mode: 'int', mix: 'number', structure: 'number', brightness: 'number', merge: 'bool', probability: 'number' },
    initial: { pitch: 0, mode: 0, mix: 0, structure: 0.5, brightness: 0.5, merge: false, probability: 1 },
    reset: { pitch: 0, mode: 0, mix: 0, structure: 0.5, brightness: 0.5, merge: false, probability: 1 },
  },
  env: {
    value: (st) => st.value,
    withValue: (st, v) => ({ ...st, value: v }),
    fields: { value: 'number', waveform: 'int', merge: 'bool', ...CHANCE_FIELDS },
    initial: { value: 0.5, waveform: 0, merge: false, ...CHANCE },
    reset: { value: 0.5, waveform: 0, merge: false, ...CHANCE },
  },
};

/** The value a step of the row holds (its cutoff, drive, wet, mix or level). */
export function stepValue<R extends RowKind>(row: R, step: StepOf<R>): number {
  return ROWS[row].value(step);
}

/** The step with a new value. */
export function withStepValue<R extends RowKind>(row: R, step: StepOf<R>, v: number): StepOf<R> {
  return ROWS[row].withValue(step, v);
}

export function defaultSteps<S>(def: RowSpec<S>): S[] {
  return Array.from({ length: STEP_COUNT }, () => ({ ...def.initial }));
}

export const DEFAULT_TARGET_CONFIG: TargetConfig = { depth: 1, invert: false, min: 0, max: 1 };

function readField(v: unknown, type: 'number' | 'int' | 'bool'): number | boolean | undefined {
  if (type === 'bool') {
    if (typeof v === 'boolean') return v;
    if (typeof v === 'number' && Number.isFinite(v)) return v !== 0;
    return undefined;
  }
  if (typeof v !== 'number' || !Number.isFinite(v)) return undefined;
  return type === 'int' ? Math.round(v) : v;
}

/**
 * Reads a native array of records with the given fields. Anything but an
 * array of exactly `count` complete records is rejected (undefined) so the
 * page keeps what it had.
 */
export function readRecordArray<S>(
  payload: unknown, fields: Record<string, 'number' | 'int' | 'bool'>, count: number,
): S[] | undefined {
  if (!Array.isArray(payload) || payload.length !== count) return undefined;
  const out: S[] = [];
  for (const item of payload) {
    if (item === null || typeof item !== 'object') return undefined;
    const rec: Record<string, number | boolean> = {};
    for (const [name, type] of Object.entries(fields)) {
      const raw = (item as Record<string, unknown>)[name];
      const v = raw === undefined && name in FIELD_DEFAULTS ? FIELD_DEFAULTS[name] : readField(raw, type);
      if (v === undefined) return undefined;
      rec[name] = v;
    }
    out.push(rec as S);
  }
  return out;
}

export const TARGET_CONFIG_FIELDS = { depth: 'number', invert: 'bool', min: 'number', max: 'number' } as const;

/** Reads {length}, rounded and clamped to 1..16; undefined when missing. */
export function readLength(payload: unknown): number | undefined {
  if (payload === null || typeof payload !== 'object') return undefined;
  const v = (payload as Record<string, unknown>).length;
  if (typeof v !== 'number' || !Number.isFinite(v)) return undefined;
  return clampLength(v);
}

export function clampLength(v: number): number {
  return clamp(Math.round(v), 1, STEP_COUNT);
}

// ---- merge groups ---------------------------------------------------------

export interface ColumnGroupInfo {
  leader: boolean;
  follower: boolean;
  merging: boolean;
  inGroup: boolean;
}

/** Column marks over all 16 steps: a step follows when its predecessor merges. */
export function columnGroups(merges: readonly boolean[]): ColumnGroupInfo[] {
  return merges.map((merge, i) => {
    const prevMerges = i > 0 && merges[i - 1];
    return { leader: !prevMerges, follower: prevMerges, merging: merge, inGroup: merge || prevMerges };
  });
}

export interface CurveGroup { leader: number; size: number }

/**
 * Groups of the first n steps for the preview curve: a group keeps taking the
 * next step while its last step merges and lies before step n - 1, so the
 * merge flag of the last active step never wraps or reaches past n.
 */
export function curveGroups(merges: readonly boolean[], n: number): CurveGroup[] {
  const groups: CurveGroup[] = [];
  let h = 0;
  while (h < n) {
    let last = h;
    while (last < n - 1 && merges[last]) last++;
    groups.push({ leader: h, size: last - h + 1 });
    h = last + 1;
  }
  return groups;
}
