// Envelope panel helpers: target settings edits and the follower trace.
import { clamp01 } from './constants';
import type { TargetConfig } from './steps';

export type TargetField = 'depth' | 'invert' | 'min' | 'max';

/**
 * Replaces one field of a target's settings. When the result has its minimum
 * above its maximum, the edited bound wins and the other follows it.
 */
export function editTargetConfig<F extends TargetField>(cfg: TargetConfig, field: F, value: TargetConfig[F]): TargetConfig {
  const next = { ...cfg, [field]: value } as TargetConfig;
  if (next.min > next.max) {
    if (field === 'min') next.max = next.min;
    else next.min = next.max;
  }
  return next;
}

/**
 * 'held' is an envelope switched off (by automation, or in a project saved that way) while a
 * target is still lit: the targets stay at their base values until it runs again.
 */
export type InstanceStatus = 'off' | 'held' | 'idle' | 'modulating';
export const instanceStatus = (active: boolean, anyTarget: boolean): InstanceStatus =>
  !active ? (anyTarget ? 'held' : 'off') : anyTarget ? 'modulating' : 'idle';

/** What the instance tab's tooltip says of each status. */
export const INSTANCE_STATUS_TEXT: Record<InstanceStatus, string> = {
  off: 'off',
  held: 'off, targets held',
  idle: 'idle',
  modulating: 'modulating',
};

const f4 = (v: number) => Number(v.toFixed(4)).toString();

/** Points of a trace in a 0..1 box, y growing downward (1 at the bottom). */
export function tracePoints(values: readonly number[]): [string, string][] {
  const n = values.length;
  return values.map((v, k) => [f4(n > 1 ? k / (n - 1) : 0), f4(1 - clamp01(Number.isFinite(v) ? v : 0))]);
}

/** Filled area under the input trace, closed along the bottom edge; empty with fewer than two points. */
export function inputAreaPath(values: readonly number[]): string {
  if (values.length < 2) return '';
  const pts = tracePoints(values);
  return `M0,1 ${pts.map(([x, y]) => `L${x},${y}`).join(' ')} L1,1 Z`;
}

/** The envelope line; a flat line along the bottom when there are fewer than two points. */
export function envLinePath(values: readonly number[]): string {
  if (values.length < 2) return 'M0,1 L1,1';
  return tracePoints(values).map(([x, y], i) => `${i ? 'L' : 'M'}${x},${y}`).join(' ');
}

/** The last envelope value, clamped to 0..1; 0 when there is none. */
export function currentEnvValue(env: readonly number[]): number {
  if (!env.length) return 0;
  const v = env[env.length - 1];
  return clamp01(Number.isFinite(v) ? v : 0);
}
