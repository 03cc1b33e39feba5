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

export const outLevelText = (v: number) => signedDb(-24 + 30 * v);

/** Resonator step pitch in semitones: "0", "+7", "-12". */
export const pitchText = (p: number) => (p > 0 ? `+${p}` : `${p}`);

/** Decibels with a "+" when not negative and one decimal; -0.0 shows as +0.0. */
export function signedDb(db: number): string {
  const s = noNegZero(db.toFixed(1));
  return `${s.startsWith('-') ? '' : '+'}${s} dB`;
}

export const qText = (v: number) => `Q ${resonanceQ(v).toFixed(2)}`;

/** Global resonator pitch: the slider's 0.25..0.75 covers -24..+24 semitones. */
export const resPitchSemitones = (v: number) => Math.round((v - 0.5) * 96) + 0;
export const resPitchText = (v: number) => `${resPitchSemitones(v)} st`;

/**
 * A time in milliseconds: seconds with two decimals from 1 s, whole
 * milliseconds from 100 ms, one decimal from 10 ms, two below. A value that
 * rounds up to the next band is shown in that band (999.7 ms reads 1.00 s).
 */
export function timeText(ms: number): string {
  const t = Number.isFinite(ms) ? Math.max(0, ms) : 0;
  if (t >= 1000) return `${(t / 1000).toFixed(2)} s`;
  if (t >= 100) {
    const r = Math.round(t);
    return r >= 1000 ? '1.00 s' : `${r} ms`;
  }
  if (t >= 10) {
    const s = t.toFixed(1);
    return Number(s) >= 100 ? '100 ms' : `${s} ms`;
  }
  const s = t.toFixed(2);
  return Number(s) >= 10 ? '10.0 ms' : `${s} ms`;
}

// Envelope follower controls, 0..1 on the host, physical units on the page.
export const followGainDb = (v: number) => -12 + 48 * v;
export const followRiseMs = (v: number) => 0.1 * Math.pow(10, 4 * v);
export const followFallMs = (v: number) => Math.pow(10, 4 * v);
export const followDelayMs = (v: number) => 1000 * v * v;
export const followGainText = (v: number) => signedDb(followGainDb(v));
export const followRiseText = (v: number) => timeText(followRiseMs(v));
export const followFallText = (v: number) => timeText(followFallMs(v));
export const followDelayText = (v: number) => timeText(followDelayMs(v));

/** The CC field's text as a controller number: not a number gives 0, then rounded and clamped to 0..127. */
export function parseCC(text: string): number {
  const n = Number.parseInt(text.trim(), 10);
  if (!Number.isFinite(n)) return 0;
  return Math.min(127, Math.max(0, Math.round(n)));
}
