// Pure helpers behind the shared widgets.
import { DESIGN_HEIGHT, DIVISION_MAX, UI_SCALES, clamp } from './constants';

export const clampDivision = (i: number) => clamp(Math.round(i), 0, DIVISION_MAX);

/** Division index while dragging: one index per 8 px, upward increases. */
export function divisionFromDrag(start: number, startY: number, y: number): number {
  return clampDivision(start + Math.trunc((startY - y) / 8));
}

/** Division index after one wheel event: wheel down increases. */
export function divisionFromWheel(index: number, deltaY: number): number {
  if (deltaY === 0) return index;
  return clampDivision(index + (deltaY > 0 ? 1 : -1));
}

/** Zoom that makes the 920 x 1050 layout fill a window of this height. */
export const pageZoom = (innerHeight: number) => innerHeight / DESIGN_HEIGHT;

/** Scale button lit for this window height, if any. */
export function activeScale(innerHeight: number): number | null {
  const z = pageZoom(innerHeight);
  return UI_SCALES.find((s) => Math.abs(z - s) <= 0.02 + 1e-9) ?? null;
}

/** Rounds to a control's step without binary noise (0.3 stays 0.3). */
export function quantise(v: number, step: number): number {
  const decimals = Math.max(0, Math.ceil(-Math.log10(step) - 1e-9));
  return Number((Math.round(v / step) * step).toFixed(decimals));
}
