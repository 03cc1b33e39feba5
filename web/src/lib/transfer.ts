// The saturation panel's curve plot: the waveshaper's output for inputs
// -1..1 at the set curve type and drive, as the audio module computes it.

export function saturateSample(x: number, type: number, d: number): number {
  if (d < 0.0001) return x;
  switch (type) {
    case 0: {
      const k = 19 * d + 1;
      const t = Math.tanh(k);
      const y = t > 0.0001 ? Math.tanh(k * x) / t : x;
      return y / Math.sqrt(d + 1);
    }
    case 1: {
      const a = (15 * d + 1) * x;
      const m = Math.abs(a);
      const y = m < 1 / 3 ? 2 * a : m < 2 / 3 ? (Math.sign(a) * (3 - (2 - 3 * m) ** 2)) / 3 : Math.sign(a);
      return y / Math.sqrt(2 * d + 1);
    }
    case 2: {
      const c = 40 * d + 1;
      return Math.min(1, Math.max(-1, c * x)) / Math.sqrt(c);
    }
    case 3: {
      const k = 50 * d + 1;
      const e = Math.exp(-k);
      const y = 1 - e > 0.0001 ? (Math.sign(x) * (1 - Math.exp(-Math.abs(k * x)))) / (1 - e) : x;
      return y / Math.sqrt(d + 1);
    }
    default:
      return x;
  }
}

/** The curve in a 0..1 box: x from input -1 (left) to 1, y from output 1 (top) to -1. */
export function transferPath(type: number, drive: number, points = 121): string {
  const out: string[] = [];
  for (let k = 0; k < points; k++) {
    const u = k / (points - 1);
    const y = saturateSample(2 * u - 1, type, drive);
    const v = (1 - Math.min(1, Math.max(-1, y))) / 2;
    out.push(`${k ? 'L' : 'M'}${u.toFixed(4)},${v.toFixed(4)}`);
  }
  return out.join(' ');
}
