// Waveform shapes as the sequencers play them, over a position 0..1.

/** Shape value of waveform w at position t; `held` is the random level for "Random". */
export function shapeAt(w: number, t: number, held: number): number {
  switch (w) {
    case 0: return Math.sin(2 * Math.PI * t);
    case 1: return 1 - 4 * Math.abs(t - 0.5);
    case 2: return 2 * t - 1;
    case 3: return 1 - 2 * t;
    case 4: return t < 0.5 ? 1 : -1;
    case 6: return 0;
    default: return held;
  }
}

/** The page's stand-in for a group's held random value, fixed per leader step. */
export function previewHeldLevel(leader: number): number {
  return Math.sin(63.97 * leader + 17.43) * 0.7;
}
