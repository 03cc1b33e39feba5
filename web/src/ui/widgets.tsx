// Shared widgets: section heads, sliders, division stepper, shape pickers.
import type { ComponentChildren } from 'preact';
import { useRef } from 'preact/hooks';
import { DIVISION_LABELS, DIVISION_MAX, SAT_TYPE_SHORT, WAVEFORM_SHORT, clamp01 } from '../lib/constants';
import { clampDivision, divisionFromDrag, divisionFromWheel, sliderKeyTarget, sliderValue } from '../lib/widgets';
import { SatIcon, WaveIcon } from './icons';

export function SectionHead({ label }: { label: string }) {
  return (
    <div class="section-head" role="heading" aria-level={3}>
      <span class="rule" />
      <span class="section-label">{label}</span>
      <span class="rule" />
    </div>
  );
}

/** A titled panel; its head shows a line of context on the right, or controls (`aside`) in its place. */
export function Panel(props: { kicker: string; title: string; context?: string; aside?: ComponentChildren; class?: string; children: ComponentChildren }) {
  return (
    <section class={`panel ${props.class ?? ''}`} aria-label={props.title}>
      <header class="panel-head">
        <span class="kicker">{props.kicker}</span>
        <h2 class="panel-title">{props.title}</h2>
        {props.aside ?? <span class="panel-context">{props.context}</span>}
      </header>
      {props.children}
    </section>
  );
}

export interface SliderProps {
  label: string;
  value: number;
  min?: number;
  max?: number;
  step: number;
  readout: string;
  onInput: (v: number) => void;
  disabled?: boolean;
  title?: string;
  name?: string;
  class?: string;
}

export function Slider(p: SliderProps) {
  return (
    <label class={`slider ${p.class ?? ''} ${p.disabled ? 'is-disabled' : ''}`} title={p.title}>
      <span class="slider-label">{p.label}</span>
      <input
        type="range"
        aria-label={p.name ?? p.label}
        min={p.min ?? 0}
        max={p.max ?? 1}
        step={p.step}
        value={p.value}
        disabled={p.disabled}
        onInput={(e) => p.onInput(Number((e.currentTarget as HTMLInputElement).value))}
      />
      <span class="readout">{p.readout}</span>
    </label>
  );
}

export function Toggle(p: { label: ComponentChildren; on: boolean; onClick: () => void; title?: string; disabled?: boolean; class?: string; name?: string }) {
  return (
    <button
      type="button"
      class={`btn toggle ${p.on ? 'is-on' : ''} ${p.class ?? ''}`}
      aria-pressed={p.on}
      aria-label={p.name}
      title={p.title}
      disabled={p.disabled}
      onClick={p.onClick}
    >
      {p.label}
    </button>
  );
}

/** Division stepper: buttons, vertical drag (8 px per index, up increases) and wheel. */
export function DivisionStepper(p: { label: string; value: number; onChange: (i: number) => void; disabled?: boolean }) {
  const drag = useRef<{ start: number; y: number; id: number } | null>(null);
  const value = clampDivision(p.value);
  const set = (i: number) => {
    if (i !== value) p.onChange(i);
  };
  return (
    <div class={`stepper ${p.disabled ? 'is-disabled' : ''}`} role="group" aria-label={p.label}>
      <span class="stepper-label">{p.label}</span>
      <button type="button" class="btn stepper-btn" aria-label={`${p.label} down`} disabled={p.disabled || value <= 0} onClick={() => set(value - 1)}>
        ‹
      </button>
      <span
        class="stepper-value"
        title="drag up/down or scroll"
        role="spinbutton"
        aria-valuemin={0}
        aria-valuemax={DIVISION_MAX}
        aria-valuenow={value}
        aria-valuetext={DIVISION_LABELS[value]}
        onPointerDown={(e) => {
          if (p.disabled) return;
          drag.current = { start: value, y: e.clientY, id: e.pointerId };
          (e.currentTarget as HTMLElement).setPointerCapture?.(e.pointerId);
          e.preventDefault();
        }}
        onPointerMove={(e) => {
          const d = drag.current;
          if (d && d.id === e.pointerId) set(divisionFromDrag(d.start, d.y, e.clientY));
        }}
        onPointerUp={() => (drag.current = null)}
        onPointerCancel={() => (drag.current = null)}
        onWheel={(e) => {
          if (p.disabled) return;
          e.preventDefault();
          set(divisionFromWheel(value, e.deltaY));
        }}
      >
        {DIVISION_LABELS[value]}
      </span>
      <button type="button" class="btn stepper-btn" aria-label={`${p.label} up`} disabled={p.disabled || value >= DIVISION_MAX} onClick={() => set(value + 1)}>
        ›
      </button>
    </div>
  );
}

export function WaveformPicker(p: { value: number; onChange: (i: number) => void; disabled?: boolean }) {
  return (
    <div class="picker" role="group" aria-label="Waveform">
      <span class="picker-label">Waveform</span>
      <div class="picker-buttons">
        {WAVEFORM_SHORT.map((label, i) => (
          <button type="button" class={`btn pick ${p.value === i ? 'is-on' : ''}`} aria-pressed={p.value === i} disabled={p.disabled} onClick={() => p.onChange(i)}>
            <WaveIcon w={i} />
            <span>{label}</span>
          </button>
        ))}
      </div>
    </div>
  );
}

export function SatTypePicker(p: { value: number; onChange: (i: number) => void; disabled?: boolean }) {
  return (
    <div class="picker" role="group" aria-label="Saturation">
      <span class="picker-label">Saturation</span>
      <div class="picker-buttons">
        {SAT_TYPE_SHORT.map((label, i) => (
          <button type="button" class={`btn pick ${p.value === i ? 'is-on' : ''}`} aria-pressed={p.value === i} disabled={p.disabled} onClick={() => p.onChange(i)}>
            <SatIcon t={i} />
            <span>{label}</span>
          </button>
        ))}
      </div>
    </div>
  );
}

/**
 * Rotary knob over a 0..1 parameter: drag vertically (200 px for the full
 * range, Shift for fine), scroll, or use the arrow keys.
 */
export function Knob(p: { label: string; value: number; step: number; readout: string; title?: string; onChange: (v: number) => void; disabled?: boolean }) {
  const drag = useRef<{ id: number; y: number; start: number } | null>(null);
  const v = clamp01(p.value);
  const set = (x: number) => {
    const q = sliderValue(x, p.step);
    if (q !== p.value) p.onChange(q);
  };
  // The arc runs from 225 degrees (value 0) clockwise to -45 degrees (value 1).
  const angle = (a: number) => ((225 - 270 * a) * Math.PI) / 180;
  const pt = (a: number, r: number) => [20 + r * Math.cos(angle(a)), 20 - r * Math.sin(angle(a))];
  const arc = (from: number, to: number, r: number) => {
    const [x0, y0] = pt(from, r);
    const [x1, y1] = pt(to, r);
    const large = (to - from) * 270 > 180 ? 1 : 0;
    return `M${x0.toFixed(2)},${y0.toFixed(2)} A${r},${r} 0 ${large} 1 ${x1.toFixed(2)},${y1.toFixed(2)}`;
  };
  const [hx, hy] = pt(v, 10);
  return (
    <div class={`knob ${p.disabled ? 'is-disabled' : ''}`} title={p.title}>
      <span class="knob-label">{p.label}</span>
      <div
        class="knob-dial"
        role="slider"
        tabIndex={p.disabled ? -1 : 0}
        aria-label={p.label}
        aria-valuemin={0}
        aria-valuemax={1}
        aria-valuenow={v}
        aria-valuetext={p.readout}
        aria-disabled={p.disabled}
        onPointerDown={(e) => {
          if (p.disabled || e.button !== 0) return;
          drag.current = { id: e.pointerId, y: e.clientY, start: v };
          (e.currentTarget as HTMLElement).setPointerCapture?.(e.pointerId);
          (e.currentTarget as HTMLElement).focus();
          e.preventDefault();
        }}
        onPointerMove={(e) => {
          const d = drag.current;
          if (!d || d.id !== e.pointerId) return;
          // Drag distances are in the page's zoomed pixels, like the pointer.
          set(d.start + ((d.y - e.clientY) / 200) * (e.shiftKey ? 0.1 : 1));
        }}
        onPointerUp={() => (drag.current = null)}
        onPointerCancel={() => (drag.current = null)}
        onWheel={(e) => {
          if (p.disabled) return;
          e.preventDefault();
          set(v + (e.deltaY < 0 ? 0.01 : -0.01));
        }}
        onKeyDown={(e) => {
          if (p.disabled) return;
          const target = sliderKeyTarget(e.key, v, e.shiftKey ? 0.1 : 0.01);
          if (target !== undefined) {
            e.preventDefault();
            set(target);
          }
        }}
      >
        <svg viewBox="0 0 40 40" aria-hidden="true">
          <path class="knob-track" d={arc(0, 1, 16)} />
          {v > 0.001 && <path class="knob-value" d={arc(0, v, 16)} />}
          <circle class="knob-cap" cx="20" cy="20" r="11" />
          <line class="knob-pointer" x1="20" y1="20" x2={hx.toFixed(2)} y2={hy.toFixed(2)} />
        </svg>
      </div>
      <span class="readout knob-readout">{p.readout}</span>
    </div>
  );
}
