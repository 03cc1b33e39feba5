// Shared widgets: section heads, sliders, division stepper, shape pickers.
import type { ComponentChildren } from 'preact';
import { useRef } from 'preact/hooks';
import { DIVISION_LABELS, DIVISION_MAX, SAT_TYPE_SHORT, WAVEFORM_SHORT } from '../lib/constants';
import { clampDivision, divisionFromDrag, divisionFromWheel } from '../lib/widgets';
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

export function Panel(props: { kicker: string; title: string; context: string; class?: string; children: ComponentChildren }) {
  return (
    <section class={`panel ${props.class ?? ''}`} aria-label={props.title}>
      <header class="panel-head">
        <span class="kicker">{props.kicker}</span>
        <h2 class="panel-title">{props.title}</h2>
        <span class="panel-context">{props.context}</span>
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
