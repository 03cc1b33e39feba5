// A module slider bound to one parameter. While an envelope drives its
// target, it shows the live modulated value, is locked, names its source and
// opens that envelope from its label.
import { TARGETS } from '../lib/constants';
import { targetSourceLabel, targetUsers } from '../lib/envelope';
import { useStore, useStoreApi } from './hooks';

export interface ParamSliderProps {
  label: string;
  param: string;
  target?: number;
  min?: number;
  max?: number;
  step: number;
  readout: (v: number) => string;
  /** Tooltip while not modulated. */
  tip?: string;
  /** Tooltip while modulated, instead of naming the source. */
  lockedTip?: string;
}

export function ParamSlider(p: ParamSliderProps) {
  const store = useStoreApi();
  const t = p.target;
  const source = useStore((s) => (t === undefined ? '' : targetSourceLabel(s.params, t)));
  const value = useStore((s) => (source && t !== undefined ? s.targetValues[t] : (s.params[p.param] as number)), Object.is, 'targetValues');
  const modulated = source !== '';
  const label = modulated ? `${p.label} (${source})` : p.label;
  const tip = modulated ? p.lockedTip ?? `Controlled by ${source} — click to open it` : p.tip;
  const open = () => {
    if (t === undefined) return;
    const users = targetUsers(store.get().params, t);
    if (users.length) store.openEnvelope(users[0]);
  };
  const min = p.min ?? 0;
  const max = p.max ?? 1;
  const shown = Math.min(max, Math.max(min, value));
  return (
    <div class={`slider param ${modulated ? 'is-modulated is-disabled' : ''}`} title={tip} data-param={p.param} data-target={t === undefined ? undefined : TARGETS[t].id}>
      {modulated ? (
        <button type="button" class="slider-label label-link" title={tip} onClick={open}>
          {label}
        </button>
      ) : (
        <span class="slider-label">{label}</span>
      )}
      <input
        type="range"
        aria-label={label}
        min={min}
        max={max}
        step={p.step}
        value={shown}
        disabled={modulated}
        onInput={(e) => store.setParam(p.param, Number((e.currentTarget as HTMLInputElement).value))}
      />
      <span class="readout">{p.readout(value)}</span>
    </div>
  );
}
