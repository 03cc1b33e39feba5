// Labels, ranges and identifiers shared by the page and the native side.

export const VERSION = '1.1.0';

export const DIVISION_LABELS = [
  '1/1', '1/2.', '1/2', '1/4.', '1/2T', '1/4', '1/8.', '1/4T',
  '1/8', '1/16.', '1/8T', '1/16', '1/16T', '1/32', '1/32T',
] as const;
export const DIVISION_MAX = DIVISION_LABELS.length - 1;

export const WAVEFORM_LABELS = ['Sine', 'Triangle', 'Sawtooth', 'Ramp', 'Square', 'Random', 'None'] as const;
export const WAVEFORM_SHORT = ['Sine', 'Tri', 'Saw', 'Ramp', 'Sqr', 'S&H', 'None'] as const;
/** Steps cycle through the first six shapes; "None" is only for the LFOs. */
export const STEP_WAVEFORM_COUNT = 6;

export const SAT_TYPE_LABELS = ['Saturator', 'Overdrive', 'Distortion', 'Fuzz'] as const;
export const SAT_TYPE_SHORT = ['Sat', 'OD', 'Dist', 'Fuzz'] as const;

export const RES_TYPE_LABELS = ['Modal', 'String', 'Sympathetic', 'Plate', 'Tube', 'Bowed'] as const;
export const RES_MODE_SHORT = ['Mod', 'Str', 'Sym', 'Plt', 'Tub', 'Bow'] as const;
export const RES_MODE_NAMES = ['Modal', 'String', 'Sympa', 'Plate', 'Tube', 'Bowed'] as const;

export const LIMITER_TYPE_LABELS = ['Soft Clip', 'Hard Limit'] as const;

export const STEP_COUNT = 16;
export const ENV_COUNT = 3;
export const TARGET_COUNT = 9;

/** Window sizes: the four every screen offers, then two for screens with room for them. */
export const UI_SCALES = [0.5, 0.65, 0.8, 1.0, 1.25, 1.5] as const;
export const DESIGN_WIDTH = 920;
export const DESIGN_HEIGHT = 1050;

export type ModuleKind = 'filter' | 'saturation' | 'resonator' | 'freeze';
export const MODULE_KINDS: readonly ModuleKind[] = ['filter', 'saturation', 'resonator', 'freeze'];
export const MODULE_TITLES: Record<ModuleKind, string> = {
  filter: 'Filter',
  saturation: 'Saturation',
  resonator: 'Resonator',
  freeze: 'Freeze',
};

/** Envelope target table: switch base id, module it belongs to, labels used on the page. */
export const TARGETS = [
  { id: 'envTargetFilterCutoff', param: 'filterCutoff', module: 'filter', label: 'Filter Cutoff', tip: 'Envelope drives Filter Cutoff' },
  { id: 'envTargetFilterRes', param: 'filterResonance', module: 'filter', label: 'Filter Res', tip: 'Envelope drives Filter Resonance' },
  { id: 'envTargetFilterMix', param: 'filterMix', module: 'filter', label: 'Filter Mix', tip: 'Envelope drives Filter dry/wet' },
  { id: 'envTargetSatDrive', param: 'driveAmount', module: 'saturation', label: 'Sat Drive', tip: 'Envelope drives Saturation Drive' },
  { id: 'envTargetSatMix', param: 'satMix', module: 'saturation', label: 'Sat Mix', tip: 'Envelope drives Saturation dry/wet' },
  { id: 'envTargetFreezeMix', param: 'freezeGlobalWet', module: 'freeze', label: 'Freeze Dry/Wet', tip: 'Envelope drives Freeze Dry/Wet' },
  { id: 'envTargetResMix', param: 'resMix', module: 'resonator', label: 'Res Mix', tip: 'Envelope drives Resonator Mix' },
  { id: 'envTargetResStructure', param: 'resStructure', module: 'resonator', label: 'Res Structure', tip: 'Envelope drives Resonator Structure' },
  { id: 'envTargetResBrightness', param: 'resBrightness', module: 'resonator', label: 'Res Brightness', tip: 'Envelope drives Resonator Brightness' },
] as const satisfies readonly { id: string; param: string; module: ModuleKind; label: string; tip: string }[];

/** Id of an envelope instance's parameter or event: instance 0 keeps the base name, 1 and 2 append "2" and "3". */
export function instanceId(base: string, instance: number): string {
  return instance <= 0 ? base : `${base}${instance + 1}`;
}

export function clamp(v: number, lo: number, hi: number): number {
  return v < lo ? lo : v > hi ? hi : v;
}
export function clamp01(v: number): number {
  return clamp(v, 0, 1);
}
