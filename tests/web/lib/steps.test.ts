import { PARAMS, defaultParamValues, readParamPayload } from '@src/lib/params';
import { ROWS, columnGroups, curveGroups, readLength, readRecordArray } from '@src/lib/steps';

const flags = (n: number, on: number[]) => Array.from({ length: n }, (_, i) => on.includes(i));

describe('merge groups', () => {
  test('columns: merges on steps 2 and 3 make 3 and 4 followers of 2', () => {
    const g = columnGroups(flags(16, [2, 3]));
    expect(g.map((c) => c.follower)).toEqual(flags(16, [3, 4]));
    expect(g.map((c) => c.inGroup)).toEqual(flags(16, [2, 3, 4]));
    expect(g.map((c) => c.merging)).toEqual(flags(16, [2, 3]));
    expect(g[0].leader && g[2].leader && g[5].leader).toBe(true);
  });

  test('columns look at all 16 steps: a merge on the last active step still marks its successor', () => {
    const g = columnGroups(flags(16, [3]));
    expect(g[4].follower).toBe(true);
  });

  test.each([
    { name: 'merge on the last active step stays inside the loop', merges: [3], n: 4, want: [[0, 1], [1, 1], [2, 1], [3, 1]] },
    { name: 'n = 4 with merges on 2 and 3', merges: [2, 3], n: 4, want: [[0, 1], [1, 1], [2, 2]] },
    { name: 'n = 8 with merges on 2 and 3', merges: [2, 3], n: 8, want: [[0, 1], [1, 1], [2, 3], [5, 1], [6, 1], [7, 1]] },
    { name: 'every step merged', merges: Array.from({ length: 16 }, (_, i) => i), n: 16, want: [[0, 16]] },
    { name: 'single step', merges: [0], n: 1, want: [[0, 1]] },
  ])('curve groups: $name', ({ merges, n, want }) => {
    expect(curveGroups(flags(16, merges), n).map((g) => [g.leader, g.size])).toEqual(want);
  });
});

describe('native payloads', () => {
  const good = Array.from({ length: 16 }, () => ({ cutoff: 0.3, waveform: 2, merge: false }));

  test('a step array is taken only with exactly 16 complete records', () => {
    expect(readRecordArray(good, ROWS.cutoff.fields, 16)).toHaveLength(16);
    expect(readRecordArray(good.slice(1), ROWS.cutoff.fields, 16)).toBeUndefined();
    expect(readRecordArray([...good.slice(1), { cutoff: 0.3, merge: true }], ROWS.cutoff.fields, 16)).toBeUndefined();
    expect(readRecordArray({ length: 16 }, ROWS.cutoff.fields, 16)).toBeUndefined();
    expect(readRecordArray([...good.slice(1), null], ROWS.cutoff.fields, 16)).toBeUndefined();
  });

  test('lengths are rounded and clamped to 1..16; missing ones are ignored', () => {
    expect([readLength({ length: 0 }), readLength({ length: 40 }), readLength({ length: 7.6 })]).toEqual([1, 16, 8]);
    expect([readLength({}), readLength(null), readLength({ length: 'x' })]).toEqual([undefined, undefined, undefined]);
  });

  test('parameter bindings: indices are rounded, switches read {value}, numbers {scaledValue}', () => {
    expect(readParamPayload('index', { scaledValue: 3.6 })).toBe(4);
    expect(readParamPayload('number', { scaledValue: 0.123 })).toBe(0.123);
    expect(readParamPayload('switch', { value: true })).toBe(true);
    expect(readParamPayload('number', { value: 0.5 })).toBeUndefined();
    expect(readParamPayload('switch', {})).toBeUndefined();
  });

  test('the page binds all 102 parameters, each once', () => {
    expect(PARAMS).toHaveLength(102);
    expect(new Set(PARAMS.map((p) => p.id)).size).toBe(102);
    const d = defaultParamValues();
    expect([d.envSeqSmoothing2, d.envTargetResBrightness3, d.envFollowGain2]).toEqual([undefined, false, 0.25]);
  });
});
