// The Quality setting: how many times the host's rate the saturation and the limiter run at.

export const QUALITY_LABELS = ['Standard', 'High', 'Ultra', 'Extreme'] as const;
export const QUALITY_FACTORS = [1, 2, 4, 8] as const;

export interface QualityState {
  quality: number;
  latency: number;
}

/** The native side's "qualityState", or null when it is not one. */
export function readQualityState(p: unknown): QualityState | null {
  if (p === null || typeof p !== 'object' || Array.isArray(p)) return null;
  const { quality, latency } = p as Record<string, unknown>;
  if (typeof quality !== 'number' || !Number.isInteger(quality) || quality < 0 || quality >= QUALITY_LABELS.length) return null;
  if (typeof latency !== 'number' || !Number.isFinite(latency) || latency < 0) return null;
  return { quality, latency: Math.round(latency) };
}

/** "no added latency", "3 samples latency", "1 sample latency". */
export function latencyText(samples: number): string {
  if (samples <= 0) return 'no added latency';
  return `${samples} sample${samples === 1 ? '' : 's'} latency`;
}

/** The readout under the Quality buttons, short enough for the master section: "Quality: Ultra · 10 smp". */
export function qualityReadout(q: QualityState): string {
  return `Quality: ${QUALITY_LABELS[q.quality] ?? QUALITY_LABELS[0]} · ${Math.max(0, q.latency)} smp`;
}
