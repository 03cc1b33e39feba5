// Readouts shown next to controls.

export const percent = (v: number) => `${Math.round(v * 100)}%`;

const noNegZero = (s: string) => (/^-0(\.0+)?$/.test(s) ? s.slice(1) : s);

export const limiterDriveText = (v: number) => `+${noNegZero((v * 12).toFixed(1))} dB`;

export const ceilingText = (v: number) => (v <= 0.0001 ? '-∞ dB' : `${noNegZero((20 * Math.log10(v)).toFixed(1))} dB`);

/** Cutoff position 0..1 to its frequency, 20 Hz .. 20 kHz. */
export const cutoffHz = (v: number) => 20 * Math.pow(1000, v);
export function cutoffText(v: number): string {
  const f = cutoffHz(v);
  return f >= 1000 ? `${(f / 1000).toFixed(1)}k` : `${Math.round(f)} Hz`;
}

export const resonanceQ = (v: number) => 0.5 * Math.pow(16, v);

export const tempoText = (bpm: number) => `${bpm.toFixed(1)} BPM`;

export const outLevelText = (v: number) => {
  const db = -24 + 30 * v;
  const s = noNegZero(db.toFixed(1));
  return `${db >= 0 || s === '0.0' ? '+' : ''}${s} dB`;
};

/** Resonator step pitch in semitones: "0", "+7", "-12". */
export const pitchText = (p: number) => (p > 0 ? `+${p}` : `${p}`);
