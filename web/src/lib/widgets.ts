// Pure helpers behind the shared widgets.
import { DESIGN_HEIGHT, DIVISION_MAX, UI_SCALES, clamp, clamp01 } from './constants';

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

/** A 0..1 slider's value for a candidate: within 0..1 and on the control's step. */
export const sliderValue = (v: number, step: number) => quantise(clamp01(v), step);

/**
 * Where a key moves a 0..1 slider standing at v: the arrows by `amount`,
 * Page Up/Down by 0.1. Undefined for other keys: Home and End are the host's
 * (its play head), even with a slider focused by the click on it.
 */
export function sliderKeyTarget(key: string, v: number, amount: number): number | undefined {
  const keys: Record<string, number> = {
    ArrowUp: v + amount, ArrowRight: v + amount, ArrowDown: v - amount, ArrowLeft: v - amount,
    PageUp: v + 0.1, PageDown: v - 0.1,
  };
  return key in keys ? keys[key] : undefined;
}
