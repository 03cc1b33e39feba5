// The filter panel's response plot: the magnitude of a resonant second-order
// low-pass over 20 Hz .. 20 kHz on a log axis.
import { cutoffHz, resonanceQ } from './format';

export const RESPONSE_DB_TOP = 24;
export const RESPONSE_DB_BOTTOM = -36;

export function lowpassDb(f: number, fc: number, q: number): number {
  const r = f / fc;
  const re = 1 - r * r;
  const im = r / q;
  return -10 * Math.log10(re * re + im * im);
}

/** x 0..1 across 20 Hz .. 20 kHz, y 0 (top, +24 dB) .. 1 (bottom, -36 dB). */
export function responsePath(cutoff: number, resonance: number, points = 96): string {
  const fc = cutoffHz(cutoff);
  const q = resonanceQ(resonance);
  const span = RESPONSE_DB_TOP - RESPONSE_DB_BOTTOM;
  const out: string[] = [];
  for (let k = 0; k < points; k++) {
    const x = k / (points - 1);
    const db = lowpassDb(20 * Math.pow(1000, x), fc, q);
    const y = Math.min(1, Math.max(0, (RESPONSE_DB_TOP - db) / span));
    out.push(`${k ? 'L' : 'M'}${x.toFixed(4)},${y.toFixed(4)}`);
  }
  return out.join(' ');
}

/** Height of 0 dB in the plot. */
export const responseZeroY = RESPONSE_DB_TOP / (RESPONSE_DB_TOP - RESPONSE_DB_BOTTOM);
