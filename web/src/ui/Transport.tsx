import { useLayoutEffect, useRef } from 'preact/hooks';
import { LIMITER_TYPE_LABELS, clamp01 } from '../lib/constants';
import { ceilingText, limiterDriveText, percent } from '../lib/format';
import {
  THRESHOLD_MAX, THRESHOLD_MIN, THRESHOLD_STEP, TRIGGER_LABELS, TRIGGER_LEVEL_MAX, TRIGGER_SOURCES,
  listensToAudio, swingText, thresholdText, type TriggerSource,
} from '../lib/sequencing';
import { useParam, useStore, useStoreApi } from './hooks';
import { PatternBar } from './PatternBar';
import { QualitySelect } from './QualitySelect';
import { DivisionStepper, Panel, Slider, Toggle } from './widgets';

function Limiter() {
  const store = useStoreApi();
  const on = useParam<boolean>('limiterEnabled');
  const type = useParam<number>('limiterType');
  const drive = useParam<number>('limiterDrive');
  const ceiling = useParam<number>('limiterCeiling');
  return (
    <div class={`limiter ${on ? '' : 'is-dim'}`} role="group" aria-label="Limiter block">
      <div class="limiter-row">
        <Toggle label="Limiter" on={on} title="Limiter on/off" onClick={() => store.setParam('limiterEnabled', !on)} class="limiter-power" />
        <div class="seg" role="group" aria-label="Limiter type">
          {LIMITER_TYPE_LABELS.map((label, i) => (
            <Toggle label={label} on={type === i} disabled={!on} onClick={() => store.setParam('limiterType', i)} />
          ))}
        </div>
      </div>
      <div class="limiter-row">
        <Slider label="Drive" name="Limiter drive" value={drive} step={0.01} readout={limiterDriveText(drive)} disabled={!on} onInput={(v) => store.setParam('limiterDrive', v)} />
        <Slider label="Ceiling" name="Limiter ceiling" value={ceiling} step={0.01} readout={ceilingText(ceiling)} disabled={!on} onInput={(v) => store.setParam('limiterCeiling', v)} />
      </div>
    </div>
  );
}

/**
 * The trigger detector's level on a 0..24 dB scale, with the threshold marked on it. A new level
 * moves the fill itself, without rendering.
 */
function TriggerMeter({ threshold, active }: { threshold: number; active: boolean }) {
  const store = useStoreApi();
  const meter = useRef<HTMLSpanElement>(null);
  const fill = useRef<HTMLSpanElement>(null);
  useLayoutEffect(() => {
    let shownLevel = -1;
    let shownOver: boolean | null = null;
    const show = () => {
      if (!meter.current || !fill.current) return;
      // No readings come while the source is not a signal: the meter shows none.
      const level = active ? store.get().trigger.level : 0;
      if (level !== shownLevel) {
        shownLevel = level;
        fill.current.style.transform = `scaleX(${clamp01(level / TRIGGER_LEVEL_MAX)})`;
        meter.current.setAttribute('aria-valuenow', String(level));
      }
      const over = active && level >= threshold;
      if (over !== shownOver) {
        shownOver = over;
        meter.current.classList.toggle('is-over', over);
      }
    };
    show();
    return store.onLive('trigger', show);
  }, [store, threshold, active]);
  return (
    <span
      ref={meter}
      class={`trigger-meter ${active ? '' : 'is-idle'}`}
      role="meter"
      aria-label="Trigger level"
      aria-valuemin={0}
      aria-valuemax={TRIGGER_LEVEL_MAX}
      title="How far the signal rises above its recent level (0 to 24 dB), against the threshold mark"
    >
      <span ref={fill} class="trigger-meter-fill" />
      <span class="trigger-meter-mark" style={{ left: `${(threshold / TRIGGER_LEVEL_MAX) * 100}%` }} />
    </span>
  );
}

/** Lights for a moment whenever a trigger fires; it lights itself, without rendering. */
function TriggerLamp() {
  const store = useStoreApi();
  const ref = useRef<HTMLSpanElement>(null);
  useLayoutEffect(() => {
    let shown = false;
    const show = () => {
      const lit = store.get().trigger.lit;
      if (lit === shown || !ref.current) return;
      shown = lit;
      ref.current.classList.toggle('is-lit', lit);
    };
    show();
    return store.onLive('trigger', show);
  }, [store]);
  return <span ref={ref} class="lamp trigger-lamp" role="img" aria-label="Trigger lamp" title="Lights each time a trigger restarts the sequencers" />;
}

const TRIGGER_TIPS: Record<TriggerSource, string> = {
  off: 'Nothing restarts the sequencers',
  midi: 'A MIDI note restarts every running sequencer at step 1',
  main: "A hit in the plug-in's own input restarts every running sequencer at step 1",
  sidechain: 'A hit in the sidechain the host routes to the plug-in restarts every running sequencer at step 1',
};

/** How the sequencers keep time with the host: its song position, and what restarts them. */
function Sequencing() {
  const store = useStoreApi();
  const { songLock, trigger, triggerThreshold } = useStore((s) => s.sequencing);
  const routed = useStore((s) => s.sidechainRouted);
  const listens = listensToAudio(trigger);
  return (
    <div class="sequencing" role="group" aria-label="Sequencing">
      <Toggle
        label="SONG LOCK"
        name="Song position lock"
        on={songLock}
        title="Sequencers follow the host's song position (seek and loop land on the same step)"
        onClick={() => store.setSequencing({ songLock: !songLock })}
      />
      <div class="trigger-source">
        <span class="mini-label">Trigger</span>
        <div class="seg" role="group" aria-label="Trigger source">
          {TRIGGER_SOURCES.map((t) => (
            <Toggle label={TRIGGER_LABELS[t]} on={trigger === t} title={TRIGGER_TIPS[t]} onClick={() => store.setSequencing({ trigger: t })} />
          ))}
        </div>
      </div>
      <Slider
        class="compact threshold"
        label="Threshold"
        name="Trigger threshold"
        min={THRESHOLD_MIN}
        max={THRESHOLD_MAX}
        step={THRESHOLD_STEP}
        value={triggerThreshold}
        readout={thresholdText(triggerThreshold)}
        disabled={!listens}
        title="How many dB a hit must rise above the signal's recent level to fire a trigger (Main and Sidechain)"
        onInput={(v) => store.setSequencing({ triggerThreshold: v })}
      />
      {trigger === 'sidechain' && !routed ? (
        <span class="hint sidechain-missing" role="status">
          no sidechain routed
        </span>
      ) : (
        <TriggerMeter threshold={triggerThreshold} active={listens} />
      )}
      <TriggerLamp />
    </div>
  );
}

/** The swing of the module sequencers, sent with the other sequencing settings. */
function Swing() {
  const store = useStoreApi();
  const swing = useStore((s) => s.sequencing.swing);
  return (
    <Slider
      class="compact swing"
      label="Swing"
      value={swing}
      step={0.01}
      readout={swingText(swing)}
      title="Shuffle for the module sequencers — lengthens even steps, shortens odd"
      onInput={(v) => store.setSequencing({ swing: v })}
    />
  );
}

export function Transport() {
  const store = useStoreApi();
  const mix = useParam<number>('mix');
  const division = useParam<number>('timeDivision');
  return (
    <Panel kicker="Master" title="Transport" aside={<PatternBar />} class="transport">
      <div class="transport-body">
        <div class="transport-main">
          <Slider label="Mix" value={mix} step={0.01} readout={percent(mix)} onInput={(v) => store.setParam('mix', v)} />
          <div class="transport-row">
            <DivisionStepper label="Division" value={division} onChange={(i) => store.setParam('timeDivision', i)} />
          </div>
        </div>
        <QualitySelect />
        <Limiter />
      </div>
      <div class="transport-seq">
        <Swing />
        <Sequencing />
      </div>
    </Panel>
  );
}
