// The host parameters the page binds to, with their binding kind and the
// value the page shows until the native side has sent its state.
import { ENV_COUNT, TARGETS, instanceId } from './constants';

export type ParamKind = 'number' | 'index' | 'switch';
export interface ParamDef {
  id: string;
  kind: ParamKind;
  initial: number | boolean;
}

const globalParams: ParamDef[] = [
  { id: 'mix', kind: 'number', initial: 0.5 },
  { id: 'timeDivision', kind: 'index', initial: 8 },
  { id: 'waveform', kind: 'index', initial: 0 },
  { id: 'filterCutoff', kind: 'number', initial: 0.566 },
  { id: 'filterResonance', kind: 'number', initial: 0.25 },
  { id: 'seqActive', kind: 'switch', initial: false },
  { id: 'satType', kind: 'index', initial: 0 },
  { id: 'driveAmount', kind: 'number', initial: 0 },
  { id: 'driveOutputLevel', kind: 'number', initial: 0.75 },
  { id: 'driveWaveform', kind: 'index', initial: 0 },
  { id: 'driveSeqActive', kind: 'switch', initial: false },
  { id: 'driveClipActive', kind: 'switch', initial: false },
  // The strips start with smoothing on until the native state says otherwise.
  { id: 'seqSmoothing', kind: 'switch', initial: true },
  { id: 'driveSeqSmoothing', kind: 'switch', initial: true },
  { id: 'envSeqSmoothing', kind: 'switch', initial: false },
  { id: 'freezeSeqActive', kind: 'switch', initial: false },
  { id: 'freezeSeqSmoothing', kind: 'switch', initial: true },
  { id: 'freezeGrainSyncMode', kind: 'switch', initial: false },
  { id: 'freezeTimeDivision', kind: 'index', initial: 8 },
  { id: 'freezeGlobalActive', kind: 'switch', initial: false },
  { id: 'freezeGlobalWet', kind: 'number', initial: 0 },
  { id: 'freezeGlobalReverse', kind: 'switch', initial: false },
  { id: 'resType', kind: 'index', initial: 0 },
  { id: 'resPitch', kind: 'number', initial: 0.5 },
  { id: 'resStructure', kind: 'number', initial: 0.5 },
  { id: 'resBrightness', kind: 'number', initial: 0.6 },
  { id: 'resMix', kind: 'number', initial: 0 },
  { id: 'resGlobalActive', kind: 'switch', initial: false },
  { id: 'resSeqActive', kind: 'switch', initial: false },
  { id: 'resSeqSmoothing', kind: 'switch', initial: false },
  { id: 'filterEnabled', kind: 'switch', initial: true },
  { id: 'satEnabled', kind: 'switch', initial: true },
  { id: 'filterMix', kind: 'number', initial: 1 },
  { id: 'satMix', kind: 'number', initial: 1 },
  { id: 'limiterEnabled', kind: 'switch', initial: false },
  { id: 'limiterType', kind: 'index', initial: 0 },
  { id: 'limiterCeiling', kind: 'number', initial: 1 },
  { id: 'limiterDrive', kind: 'number', initial: 0 },
];

const envelopeParams: ParamDef[] = [
  { id: 'envSeqActive', kind: 'switch', initial: false },
  { id: 'envExternalOut', kind: 'switch', initial: false },
  { id: 'envTimeDivision', kind: 'index', initial: 8 },
  { id: 'envSlew', kind: 'number', initial: 0 },
  { id: 'envSwing', kind: 'number', initial: 0 },
  { id: 'envSourceMode', kind: 'index', initial: 0 },
  { id: 'envFollowGain', kind: 'number', initial: 0.25 },
  { id: 'envFollowRise', kind: 'number', initial: 0.5 },
  { id: 'envFollowFall', kind: 'number', initial: 0.5 },
  { id: 'envFollowDelay', kind: 'number', initial: 0 },
  { id: 'envFollowDelaySync', kind: 'switch', initial: false },
  { id: 'envFollowDelayDivision', kind: 'index', initial: 8 },
  ...TARGETS.map((t) => ({ id: t.id, kind: 'switch' as const, initial: false })),
];

export const PARAMS: readonly ParamDef[] = [
  ...globalParams,
  ...Array.from({ length: ENV_COUNT }, (_, i) =>
    envelopeParams.map((p) => ({ ...p, id: instanceId(p.id, i) })),
  ).flat(),
];

export const PARAM_BY_ID: ReadonlyMap<string, ParamDef> = new Map(PARAMS.map((p) => [p.id, p]));

export type ParamValues = Record<string, number | boolean>;

export function defaultParamValues(): ParamValues {
  const out: ParamValues = {};
  for (const p of PARAMS) out[p.id] = p.initial;
  return out;
}

/**
 * Reads a native parameter payload for a binding: {scaledValue} for numbers
 * and indices (indices rounded), {value: bool} for switches. Returns undefined
 * for a payload the binding cannot use, so the previous value stays.
 */
export function readParamPayload(kind: ParamKind, payload: unknown): number | boolean | undefined {
  if (payload === null || typeof payload !== 'object') return undefined;
  const rec = payload as Record<string, unknown>;
  if (kind === 'switch') {
    const v = rec.value;
    if (typeof v === 'boolean') return v;
    if (typeof v === 'number' && Number.isFinite(v)) return v > 0.5;
    return undefined;
  }
  const v = rec.scaledValue;
  if (typeof v !== 'number' || !Number.isFinite(v)) return undefined;
  return kind === 'index' ? Math.round(v) : v;
}
