// Small line drawings in a 48 x 24 box for the waveforms and saturation curves.
import { shapeAt } from '../lib/waveform';

const W = 48;
const H = 24;
const PAD = 3;

function pathFrom(points: [number, number][]): string {
  return points.map(([x, y], i) => `${i ? 'L' : 'M'}${x.toFixed(2)},${y.toFixed(2)}`).join(' ');
}

/** Maps u 0..1 to x and a value -1..1 to y (top is +1). */
const px = (u: number) => PAD + u * (W - 2 * PAD);
const py = (v: number) => H / 2 - v * (H / 2 - PAD);

const RANDOM_LEVELS = [0.2, -0.6, 0.8, -0.1, 0.5, -0.8];

function wavePath(w: number): string {
  if (w === 5) {
    const pts: [number, number][] = [];
    RANDOM_LEVELS.forEach((v, i) => {
      pts.push([px(i / RANDOM_LEVELS.length), py(v)], [px((i + 1) / RANDOM_LEVELS.length), py(v)]);
    });
    return pathFrom(pts);
  }
  // Saws and ramps show two teeth so they read as repeating shapes.
  const cycles = w === 2 || w === 3 ? 2 : 1;
  const pts: [number, number][] = [];
  const N = 64;
  for (let k = 0; k <= N; k++) {
    const u = k / N;
    const t = (u * cycles) % 1;
    const edge = (w === 2 || w === 3) && k > 0 && t === 0;
    const v = shapeAt(w, edge ? 1 : t, 0);
    pts.push([px(u), py(v)]);
    if (edge) pts.push([px(u), py(shapeAt(w, 0, 0))]);
    if (w === 4 && k === N / 2) pts.push([px(u), py(-1)]);
  }
  return pathFrom(pts);
}

const SAT_CURVES: ((x: number) => number)[] = [
  (x) => Math.tanh(1.4 * x) / Math.tanh(1.4),
  (x) => Math.tanh(3 * x) / Math.tanh(3),
  (x) => Math.max(-1, Math.min(1, 2.2 * x)),
  (x) => Math.sign(x) * Math.min(1, Math.pow(Math.abs(x) * 8, 0.25) * 0.62),
];

function satPath(t: number): string {
  const f = SAT_CURVES[t] ?? SAT_CURVES[0];
  const pts: [number, number][] = [];
  for (let k = 0; k <= 48; k++) {
    const x = -1 + (2 * k) / 48;
    pts.push([px(k / 48), py(f(x) * 0.95)]);
  }
  return pathFrom(pts);
}

export function WaveIcon({ w }: { w: number }) {
  return (
    <svg class="icon" viewBox={`0 0 ${W} ${H}`} aria-hidden="true">
      <path d={wavePath(w)} />
    </svg>
  );
}

export function SatIcon({ t }: { t: number }) {
  return (
    <svg class="icon" viewBox={`0 0 ${W} ${H}`} aria-hidden="true">
      <path class="axis" d={`M${PAD},${H / 2} L${W - PAD},${H / 2}`} />
      <path d={satPath(t)} />
    </svg>
  );
}

/** A waveform's envelope: mirrored bars of a sound's level over time. */
export function SoundIcon() {
  const bars = [3, 6, 9, 5, 7, 4, 8, 5, 3];
  return (
    <svg class="sound-icon" viewBox="0 0 20 12" aria-hidden="true">
      {bars.map((h, i) => <line x1={2 + i * 2} x2={2 + i * 2} y1={6 - h / 2} y2={6 + h / 2} />)}
    </svg>
  );
}

export function Padlock() {
  return (
    <svg class="padlock" viewBox="0 0 12 14" aria-hidden="true">
      <path d="M3.5 6V4.2a2.5 2.5 0 0 1 5 0V6" />
      <rect x="2" y="6" width="8" height="6.5" rx="1" />
    </svg>
  );
}
