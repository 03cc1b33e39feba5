import { activityWrites, moduleMode, targetSourceLabel } from '@src/lib/envelope';
import { defaultParamValues } from '@src/lib/params';

test('source label names the instances that use a target', () => {
  const p = { ...defaultParamValues(), envTargetSatDrive: true, envTargetSatDrive3: true, envTargetResMix2: true };
  expect([targetSourceLabel(p, 3), targetSourceLabel(p, 6), targetSourceLabel(p, 0)]).toEqual(['ENV 1+3', 'ENV 2', '']);
});

test('activity writes only for instances whose running state disagrees with their use', () => {
  const p = { ...defaultParamValues(), envSeqActive: true, envExternalOut2: true, envTargetFilterMix3: true, envSeqActive3: true };
  expect(activityWrites(p)).toEqual([['envSeqActive', false], ['envSeqActive2', true]]);
});

test.each([
  { module: 'resonator', params: { resGlobalActive: true, resSeqActive: true }, want: 'seq' },
  { module: 'freeze', params: { freezeGlobalActive: false, freezeSeqActive: false }, want: 'off' },
  { module: 'filter', params: { filterEnabled: false, seqActive: true }, want: 'off' },
  { module: 'saturation', params: {}, want: 'global' },
] as const)('$module mode from its switches: $want', ({ module, params, want }) => {
  expect(moduleMode({ ...defaultParamValues(), ...params }, module)).toBe(want);
});
