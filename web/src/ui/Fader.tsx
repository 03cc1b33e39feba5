// Vertical step fader: drag or click to set, arrow keys to nudge.
import { useRef } from 'preact/hooks';
import { clamp01 } from '../lib/constants';
import { sliderKeyTarget, sliderValue } from '../lib/widgets';

export interface FaderProps {
  value: number;
  step: number;
  label: string;
  disabled?: boolean;
  onChange: (v: number) => void;
}

export function Fader(p: FaderProps) {
  const drag = useRef<number | null>(null);
  const box = useRef<HTMLDivElement>(null);
  const set = (v: number) => {
    const q = sliderValue(v, p.step);
    if (q !== p.value) p.onChange(q);
  };
  const fromPointer = (clientY: number) => {
    const r = box.current!.getBoundingClientRect();
    if (r.height > 0) set(1 - (clientY - r.top) / r.height);
  };
  const v = clamp01(p.value);
  return (
    <div
      ref={box}
      class={`fader ${p.disabled ? 'is-disabled' : ''}`}
      role="slider"
      tabIndex={p.disabled ? -1 : 0}
      aria-label={p.label}
      aria-valuemin={0}
      aria-valuemax={1}
      aria-valuenow={v}
      aria-disabled={p.disabled}
      onPointerDown={(e) => {
        if (p.disabled || e.button !== 0) return;
        drag.current = e.pointerId;
        (e.currentTarget as HTMLElement).setPointerCapture?.(e.pointerId);
        (e.currentTarget as HTMLElement).focus();
        fromPointer(e.clientY);
        e.preventDefault();
      }}
      onPointerMove={(e) => {
        if (drag.current === e.pointerId) fromPointer(e.clientY);
      }}
      onPointerUp={() => (drag.current = null)}
      onPointerCancel={() => (drag.current = null)}
      onKeyDown={(e) => {
        if (p.disabled) return;
        const big = e.shiftKey ? 10 : 1;
        const target = sliderKeyTarget(e.key, v, Math.max(p.step, 0.01) * big);
        if (target !== undefined) {
          e.preventDefault();
          set(target);
        }
      }}
    >
      <span class="fader-track" />
      <span class="fader-fill" style={{ height: `${v * 100}%` }} />
      <span class="fader-thumb" style={{ bottom: `${v * 100}%` }} />
    </div>
  );
}
