// Page-wide envelope rules: which targets are in use, which instances must
// run, and which module switches a target forces.
import { ENV_COUNT, TARGETS, TARGET_COUNT, instanceId } from './constants';
import type { ParamValues } from './params';

export const targetSwitchId = (instance: number, target: number) => instanceId(TARGETS[target].id, instance);

export function isTargetOn(p: ParamValues, instance: number, target: number): boolean {
  return p[targetSwitchId(instance, target)] === true;
}

/** Instances (0-based) that have the target switched on. */
export function targetUsers(p: ParamValues, target: number): number[] {
  return Array.from({ length: ENV_COUNT }, (_, i) => i).filter((i) => isTargetOn(p, i, target));
}

export const targetInUse = (p: ParamValues, target: number) => targetUsers(p, target).length > 0;

/** "ENV 1+3" for a target used by instances 0 and 2; empty when unused. */
export function targetSourceLabel(p: ParamValues, target: number): string {
  const users = targetUsers(p, target);
  return users.length ? `ENV ${users.map((i) => i + 1).join('+')}` : '';
}

export function anyTargetOn(p: ParamValues, instance: number): boolean {
  for (let t = 0; t < TARGET_COUNT; t++) if (isTargetOn(p, instance, t)) return true;
  return false;
}

/** An instance runs exactly when its MIDI output or any of its targets is on. */
export function wantedActivity(p: ParamValues, instance: number): boolean {
  return p[instanceId('envExternalOut', instance)] === true || anyTargetOn(p, instance);
}

/** Switch writes that bring every instance's activity in line with its use. */
export function activityWrites(p: ParamValues): [string, boolean][] {
  const out: [string, boolean][] = [];
  for (let i = 0; i < ENV_COUNT; i++) {
    const id = instanceId('envSeqActive', i);
    const want = wantedActivity(p, i);
    if ((p[id] === true) !== want) out.push([id, want]);
  }
  return out;
}

/** Module switches a target forces when switched on: the module runs in global mode. */
export function globalModeWrites(target: number): [string, boolean][] {
  switch (TARGETS[target].module) {
    case 'filter': return [['filterEnabled', true], ['seqActive', false]];
    case 'saturation': return [['satEnabled', true], ['driveSeqActive', false]];
    case 'freeze': return [['freezeGlobalActive', true], ['freezeSeqActive', false]];
    case 'resonator': return [['resGlobalActive', true], ['resSeqActive', false]];
  }
}

export type ModuleMode = 'off' | 'global' | 'seq';

export function moduleMode(p: ParamValues, module: 'filter' | 'saturation' | 'resonator' | 'freeze'): ModuleMode {
  switch (module) {
    case 'filter': return p.filterEnabled !== true ? 'off' : p.seqActive === true ? 'seq' : 'global';
    case 'saturation': return p.satEnabled !== true ? 'off' : p.driveSeqActive === true ? 'seq' : 'global';
    case 'resonator': return p.resSeqActive === true ? 'seq' : p.resGlobalActive === true ? 'global' : 'off';
    case 'freeze': return p.freezeSeqActive === true ? 'seq' : p.freezeGlobalActive === true ? 'global' : 'off';
  }
}

/** Switch writes of each mode button, enable or global switch first. */
export const MODE_WRITES: Record<'filter' | 'saturation' | 'resonator' | 'freeze', Record<ModuleMode, [string, boolean][]>> = {
  filter: {
    off: [['filterEnabled', false], ['seqActive', false]],
    global: [['filterEnabled', true], ['seqActive', false]],
    seq: [['filterEnabled', true], ['seqActive', true]],
  },
  saturation: {
    off: [['satEnabled', false], ['driveSeqActive', false]],
    global: [['satEnabled', true], ['driveSeqActive', false]],
    seq: [['satEnabled', true], ['driveSeqActive', true]],
  },
  resonator: {
    off: [['resGlobalActive', false], ['resSeqActive', false]],
    global: [['resGlobalActive', true], ['resSeqActive', false]],
    seq: [['resGlobalActive', false], ['resSeqActive', true]],
  },
  freeze: {
    off: [['freezeGlobalActive', false], ['freezeSeqActive', false]],
    global: [['freezeGlobalActive', true], ['freezeSeqActive', false]],
    seq: [['freezeGlobalActive', false], ['freezeSeqActive', true]],
  },
};

/** Targets a mode button clears everywhere; the resonator keeps its targets. */
export const MODE_CLEARS: Record<'filter' | 'saturation' | 'resonator' | 'freeze', Record<ModuleMode, number[]>> = {
  filter: { off: [0, 1, 2], global: [], seq: [0, 1, 2] },
  saturation: { off: [3, 4], global: [], seq: [3, 4] },
  resonator: { off: [], global: [], seq: [] },
  freeze: { off: [5], global: [], seq: [5] },
};
