// Euclidean rhythm: K beats spread over n steps, rotated left by R.

export function euclidPattern(k: number, n: number, r = 0): boolean[] {
  if (n <= 0) return [];
  let base: boolean[];
  if (k <= 0) base = Array(n).fill(false);
  else if (k >= n) base = Array(n).fill(true);
  else {
    base = [];
    let a = 0;
    for (let i = 0; i < n; i++) {
      a += k;
      const on = a >= n;
      if (on) a -= n;
      base.push(on);
    }
  }
  const rot = ((Math.trunc(r) % n) + n) % n;
  return base.map((_, i) => base[(i + rot) % n]);
}

/** Beat count a strip starts with for loop length n. */
export function initialBeats(n: number): number {
  return Math.max(1, Math.floor(n / 2));
}

/** Rotation after a +1/-1 press, wrapping over the loop length. */
export function stepRotation(r: number, delta: number, n: number): number {
  const m = Math.max(1, n);
  return (((r + delta) % m) + m) % m;
}

/** Beat count after a press, kept within 0..n. */
export function stepBeats(k: number, delta: number, n: number): number {
  return Math.min(Math.max(k + delta, 0), Math.max(n, 0));
}
