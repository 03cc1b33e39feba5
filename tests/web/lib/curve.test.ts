import { curveFns, curvePaths } from '@src/lib/curve';
import type { CutoffStep, DriveStep, FreezeStep } from '@src/lib/steps';

const cut = (cutoff: number, waveform = 6, merge = false): CutoffStep => ({ cutoff, waveform, merge });
const points = (line: string) => line.split(' ').map((p) => p.slice(1).split(',').map(Number));

describe('preview curve paths', () => {
  test('flat shapes: one point per segment, five decimals, closed along the bottom', () => {
    const steps = [cut(0.25), cut(0.75)];
    const { line, fill } = curvePaths(steps, 2, curveFns.cutoff);
    const pts = line.split(' ');
    expect(pts).toHaveLength(2 * 29);
    expect(pts[0]).toBe('M0.00000,0.75000');
    expect(pts[1]).toBe('L0.01786,0.75000');
    expect(pts[28]).toBe('L0.50000,0.75000');
    expect(pts[29]).toBe('L0.50000,0.25000');
    expect(pts.at(-1)).toBe('L1.00000,0.25000');
    expect(fill).toBe(`${line} L1.00000,1.00000 L0.00000,1.00000 Z`);
  });

  test('a sine leader over a merged group makes one cycle across the group', () => {
    const steps = [cut(0.5, 0, true), cut(0.9, 4), cut(0.5, 6)];
    const pts = points(curvePaths(steps, 3, curveFns.cutoff).line);
    expect(pts).toHaveLength(2 * 28 + 1 + 28 + 1);
    // Quarter of the group: sine peak, y = 1 - (0.5 + 0.2).
    expect(pts[14]).toEqual([0.16667, 0.3]);
    // Three quarters: trough, y = 1 - (0.5 - 0.2).
    expect(pts[42]).toEqual([0.5, 0.7]);
    // The follower's own value and shape are ignored.
    expect(pts[56]).toEqual([0.66667, 0.5]);
  });

  test('held random level is fixed per leader and square switches at the middle', () => {
    const rnd = curvePaths([cut(0.5, 5)], 1, curveFns.cutoff);
    const held = Math.sin(17.43) * 0.7;
    expect(points(rnd.line)[10][1]).toBeCloseTo(1 - (0.5 + 0.2 * held), 5);
    const sq = points(curvePaths([cut(0.5, 4)], 1, curveFns.cutoff).line);
    expect([sq[13][1], sq[14][1]]).toEqual([0.3, 0.7]);
  });

  test('drive and freeze curve functions', () => {
    const drive: DriveStep[] = [{ drive: 1, waveform: 2, satType: 0, merge: false }];
    const d = points(curvePaths(drive, 1, curveFns.drive).line);
    // Saw from -1 to 1: full drive goes from the bottom to the top.
    expect([d[0][1], d[28][1]]).toEqual([1, 0]);
    const freeze: FreezeStep[] = [{ wet: 0.4, waveform: 0, merge: false, reverse: true }];
    expect(new Set(points(curvePaths(freeze, 1, curveFns.freeze).line).map((p) => p[1]))).toEqual(new Set([0.6]));
  });

  test('values outside 0..1 are clamped and a merge on the last active step does not reach past n', () => {
    const steps = [cut(1, 0), cut(0.2, 6, true), cut(0.9, 6)];
    const pts = points(curvePaths(steps, 2, curveFns.cutoff).line);
    expect(Math.min(...pts.map((p) => p[1]))).toBe(0);
    expect(pts.at(-1)).toEqual([1, 0.8]);
    expect(pts).toHaveLength(58);
  });
});
