// Preview curves drawn behind the step columns, as SVG paths in a unit box
// (x 0..1 over the active steps, y 0 at the top, 1 at the bottom).
import { clamp01 } from './constants';
import type { StepByRow, StripRow } from './steps';
import { curveGroups } from './steps';
import { previewHeldLevel, shapeAt } from './waveform';

export const SEGMENTS_PER_STEP = 28;

export interface CurveStep { waveform: number; merge: boolean }
/** Maps a group leader and a shape value to a y position (before clamping). */
export type CurveFn<S> = (leader: S, s: number) => number;

/** The preview curve of each strip's row. */
export const curveFns: { [R in StripRow]: CurveFn<StepByRow[R]> } = {
  cutoff: (st, s) => 1 - clamp01(st.cutoff + 0.2 * s),
  resonance: (st, s) => 1 - clamp01(st.resonance + 0.2 * s),
  env: (st, s) => 1 - clamp01(st.value + 0.2 * s),
  drive: (st, s) => clamp01(1 - st.drive * (1 + s) * 0.5),
  freeze: (st) => 1 - clamp01(st.wet),
};

export interface CurvePaths {
  line: string;
  fill: string;
  /** Centre x of each group with its leader index, for group labels. */
  groups: { leader: number; size: number; centre: number }[];
}

const fmt = (v: number) => {
  const s = v.toFixed(5);
  return s === '-0.00000' ? '0.00000' : s;
};

export function curvePaths<S extends CurveStep>(steps: readonly S[], n: number, fn: CurveFn<S>): CurvePaths {
  const groups = curveGroups(steps.map((s) => s.merge), n);
  const pts: string[] = [];
  let firstX = '0.00000';
  let lastX = '0.00000';
  for (const { leader: h, size: g } of groups) {
    const lead = steps[h];
    const held = previewHeldLevel(h);
    const segs = g * SEGMENTS_PER_STEP;
    for (let k = 0; k <= segs; k++) {
      const t = k / segs;
      const s = shapeAt(lead.waveform, t, held);
      const y = clamp01(fn(lead, s));
      const x = fmt((h + t * g) / n);
      if (pts.length === 0) firstX = x;
      lastX = x;
      pts.push(`${pts.length === 0 ? 'M' : 'L'}${x},${fmt(y)}`);
    }
  }
  const line = pts.join(' ');
  const fill = line ? `${line} L${lastX},1.00000 L${firstX},1.00000 Z` : '';
  return {
    line,
    fill,
    groups: groups.map((g) => ({ ...g, centre: (g.leader + g.size / 2) / n })),
  };
}
