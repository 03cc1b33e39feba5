// The host parameters the page binds to, with their binding kind and the
// value the page shows until the native side has sent its state. The list
// itself is the native parameter table (parameters.json, written by the
// native tool kolvane-parameter-table and checked against the layout).
import nativeTable from './parameters.json';

export type ParamKind = 'number' | 'index' | 'switch';
export interface ParamDef {
  id: string;
  kind: ParamKind;
  initial: number | boolean;
}

interface NativeParam {
  id: string;
  kind: 'continuous' | 'choice' | 'toggle';
  default: number | boolean;
}

const BINDING_KIND: Record<NativeParam['kind'], ParamKind> = { continuous: 'number', choice: 'index', toggle: 'switch' };

// The strips start with smoothing on until the native state says otherwise.
const PAGE_START: Readonly<Record<string, boolean>> = { seqSmoothing: true, driveSeqSmoothing: true, freezeSeqSmoothing: true };

export const PARAMS: readonly ParamDef[] = (nativeTable as NativeParam[]).map((p) => ({
  id: p.id,
  kind: BINDING_KIND[p.kind],
  initial: PAGE_START[p.id] ?? p.default,
}));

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
