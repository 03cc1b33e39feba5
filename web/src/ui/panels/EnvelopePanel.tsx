// The envelope tab: instance selector, target matrix with depth and
// polarity, source switch, follower controls with their live trace or the
// envelope strip, and the MIDI output row.
import { useLayoutEffect, useRef, useState } from 'preact/hooks';
import { ENV_COUNT, TARGETS, instanceId } from '../../lib/constants';
import { anyTargetOn, isTargetOn } from '../../lib/envelope';
import {
  currentEnvValue, editTargetConfig, envLinePath, inputAreaPath, instanceStatus, INSTANCE_STATUS_TEXT, type TargetField,
} from '../../lib/follower';
import {
  followDelayText, followFallText, followGainText, followRiseText, parseCC, percent,
} from '../../lib/format';
import type { TargetConfig } from '../../lib/steps';
import { useParam, useStore, useStoreApi } from '../hooks';
import { EnvStrip } from '../strips/Strips';
import { FollowerInputChoice, useScopeInputLabel } from './FollowerInput';
import { DivisionStepper, Knob, SectionHead, Toggle } from '../widgets';

/** Filter targets on the left, saturation and freeze on the right, the resonator's below. */
const GRID_ORDER = [0, 3, 1, 4, 2, 5, 6, 7, 8];

function InstanceSelector() {
  const store = useStoreApi();
  const selected = useStore((s) => s.envInstance);
  const params = useStore((s) => s.params);
  return (
    <div class="instances" role="tablist" aria-label="Envelope instance">
      {Array.from({ length: ENV_COUNT }, (_, i) => {
        const on = params[instanceId('envSeqActive', i)] === true;
        const state = instanceStatus(on, anyTargetOn(params, i));
        return (
          <button
            type="button"
            role="tab"
            aria-selected={selected === i}
            class={`btn instance ${selected === i ? 'is-on' : ''}`}
            title={`Envelope ${i + 1} — ${INSTANCE_STATUS_TEXT[state]}`}
            data-state={state}
            onClick={() => store.selectEnvInstance(i)}
          >
            <span class={`status-dot ${on ? 'on' : ''} ${state === 'modulating' ? 'mod' : ''}`} />
            ENV {i + 1}
          </button>
        );
      })}
    </div>
  );
}

function TargetCell({ inst, t }: { inst: number; t: number }) {
  const store = useStoreApi();
  const on = useStore((s) => isTargetOn(s.params, inst, t));
  const running = useParam<boolean>(instanceId('envSeqActive', inst)) === true;
  const cfg = useStore((s) => s.targetConfigs[inst][t]);
  const edit = <F extends TargetField>(field: F, v: TargetConfig[F]) => store.setTargetConfig(inst, t, editTargetConfig(cfg, field, v));
  const def = TARGETS[t];
  // A lit target on an envelope that is off is shown as it is: set, but not moving.
  const held = on && !running;
  return (
    <div class={`target-cell ${on ? 'is-on' : ''} ${held ? 'is-held' : ''}`} role="group" aria-label={def.label}>
      <Toggle label={`→ ${def.label}`} on={on} title={held ? `${def.tip} — held: this envelope is off` : def.tip} class="target" onClick={() => store.setTarget(inst, t, !on)} />
      {on && (
        <>
          <label class="slider depth" title="Modulation depth">
            <span class="slider-label">Depth</span>
            <input
              type="range"
              aria-label={`${def.label} depth`}
              min={0}
              max={1}
              step={0.01}
              value={cfg.depth}
              onInput={(e) => edit('depth', Number((e.currentTarget as HTMLInputElement).value))}
            />
            <span class="readout">{percent(cfg.depth)}</span>
          </label>
          <Toggle
            class="inv"
            label="INV"
            on={cfg.invert}
            name={`${def.label} invert`}
            title="Invert envelope polarity (flip the modulation direction)"
            onClick={() => edit('invert', !cfg.invert)}
          />
        </>
      )}
    </div>
  );
}

function FollowerControls({ inst }: { inst: number }) {
  const store = useStoreApi();
  const id = (base: string) => instanceId(base, inst);
  const gain = useParam<number>(id('envFollowGain'));
  const rise = useParam<number>(id('envFollowRise'));
  const fall = useParam<number>(id('envFollowFall'));
  const delay = useParam<number>(id('envFollowDelay'));
  const sync = useParam<boolean>(id('envFollowDelaySync'));
  const division = useParam<number>(id('envFollowDelayDivision'));
  return (
    <div class="follower-row" role="group" aria-label="Follower">
      <Knob label="GAIN" title="Trims the incoming signal before the level detector" value={gain} step={0.001} readout={followGainText(gain)} onChange={(v) => store.setParam(id('envFollowGain'), v)} />
      <Knob label="RISE" title="How quickly the envelope follows the input upward" value={rise} step={0.001} readout={followRiseText(rise)} onChange={(v) => store.setParam(id('envFollowRise'), v)} />
      <Knob label="FALL" title="How slowly the envelope eases back down" value={fall} step={0.001} readout={followFallText(fall)} onChange={(v) => store.setParam(id('envFollowFall'), v)} />
      <div class="delay-group" role="group" aria-label="Delay">
        <div class="seg">
          <Toggle label="FREE" on={!sync} title="Envelope delay set in milliseconds" onClick={() => store.setParam(id('envFollowDelaySync'), false)} />
          <Toggle label="SYNC" on={sync} title="Envelope delay locked to a note value at the host tempo" onClick={() => store.setParam(id('envFollowDelaySync'), true)} />
        </div>
        {sync ? (
          <DivisionStepper label="DLY" value={division} onChange={(i) => store.setParam(id('envFollowDelayDivision'), i)} />
        ) : (
          <Knob label="DLY" title="Delays the envelope before it reaches the targets" value={delay} step={0.001} readout={followDelayText(delay)} onChange={(v) => store.setParam(id('envFollowDelay'), v)} />
        )}
      </div>
    </div>
  );
}

/**
 * The follower's trace. A new trace redraws the two paths, the value and the
 * dot directly, without rendering; only the input's name goes through render.
 */
function FollowerScope({ inst }: { inst: number }) {
  const store = useStoreApi();
  const input = useScopeInputLabel(inst);
  const value = useRef<HTMLSpanElement>(null);
  const plot = useRef<SVGSVGElement>(null);
  const area = useRef<SVGPathElement>(null);
  const line = useRef<SVGPathElement>(null);
  const dot = useRef<HTMLSpanElement>(null);
  useLayoutEffect(() => {
    let shown: unknown = null;
    const draw = () => {
      const scope = store.get().scopes[inst];
      if (scope === shown || !value.current || !plot.current || !area.current || !line.current || !dot.current) return;
      shown = scope;
      const v = currentEnvValue(scope.env);
      value.current.textContent = percent(v);
      plot.current.setAttribute('aria-label', `Follower trace, envelope at ${percent(v)}`);
      const fill = inputAreaPath(scope.in);
      if (fill) area.current.setAttribute('d', fill);
      else area.current.removeAttribute('d');
      line.current.setAttribute('d', envLinePath(scope.env));
      dot.current.style.top = `${(1 - v) * 100}%`;
    };
    draw();
    return store.onLive('scopes', draw);
  }, [store, inst]);
  return (
    <div class="scope">
      <div class="scope-head">
        <span class="scope-title">{input.title}</span>
        <span class="legend">
          <span class="key key-in" />{input.key}
          <span class="key key-env" />Env
        </span>
        <span ref={value} class="scope-value" data-testid="scope-value" />
      </div>
      <div class="scope-plot">
        <svg ref={plot} viewBox="0 0 1 1" preserveAspectRatio="none" role="img">
          {[0.25, 0.5, 0.75].map((y) => (
            <line class="grid-line" x1="0" x2="1" y1={y} y2={y} vector-effect="non-scaling-stroke" />
          ))}
          <path ref={area} class="trace-in" />
          <path ref={line} class="trace-env" vector-effect="non-scaling-stroke" />
          <line class="now-line" x1="1" x2="1" y1="0" y2="1" vector-effect="non-scaling-stroke" />
        </svg>
        <span ref={dot} class="now-dot" />
      </div>
      <p class="hint">Fill is the input after GAIN; the line is the envelope after RISE, FALL and DELAY.</p>
    </div>
  );
}

/**
 * Whether the envelope's steps follow the master division or a division of
 * their own. While they follow the master one, the stepper shows that one,
 * greyed: what the envelope steps at now.
 */
function EnvRate({ inst }: { inst: number }) {
  const store = useStoreApi();
  const own = useStore((s) => s.envOwnRates[inst]);
  const divisionId = instanceId('envTimeDivision', inst);
  const ownDivision = useParam<number>(divisionId);
  const shared = useParam<number>('timeDivision');
  return (
    <div class="env-rate" role="group" aria-label="Envelope rate">
      <Toggle
        label="OWN RATE"
        name="Own rate"
        on={own}
        title={own ? "Steps at this envelope's own division — click to follow the master division" : "Steps at the master division — click to give this envelope a division of its own"}
        onClick={() => store.setEnvOwnRate(inst, !own)}
      />
      <DivisionStepper label="RATE" value={own ? ownDivision : shared} disabled={!own} onChange={(i) => store.setParam(divisionId, i)} />
    </div>
  );
}

/** The controller number field: free typing, sent when committed (Enter or leaving the field). */
function CCField({ inst }: { inst: number }) {
  const store = useStoreApi();
  const cc = useStore((s) => s.ccNumbers[inst]);
  const [text, setText] = useState(String(cc));
  // Before the next paint: an effect that ran later could land after keys typed since the commit
  // and put the committed number back over them.
  useLayoutEffect(() => setText(String(cc)), [cc, inst]);
  const commit = (raw: string) => {
    const v = parseCC(raw);
    setText(String(v));
    store.setCCNumber(inst, v);
  };
  return (
    <label class="cc" title="MIDI controller number (0–127)">
      <span class="mini-label">CC</span>
      <input
        class="text-field cc-field"
        type="text"
        inputMode="numeric"
        aria-label="CC"
        maxLength={4}
        value={text}
        onInput={(e) => setText((e.currentTarget as HTMLInputElement).value)}
        onChange={(e) => commit((e.currentTarget as HTMLInputElement).value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter') (e.currentTarget as HTMLInputElement).blur();
        }}
      />
    </label>
  );
}

function OutputRow({ inst }: { inst: number }) {
  const store = useStoreApi();
  const outId = instanceId('envExternalOut', inst);
  const out = useParam<boolean>(outId);
  const active = useParam<boolean>(instanceId('envSeqActive', inst));
  return (
    <div class="output-row env-output" role="group" aria-label={`ENV ${inst + 1} external MIDI output`}>
      <Toggle label="MIDI OUT" on={out} title="Keep this envelope running and emit MIDI CC even with no internal target" onClick={() => store.setParam(outId, !out)} />
      <CCField inst={inst} />
      <button type="button" class="btn map" title="Send a one-second 0–127 sweep so a receiving plug-in or mapper can learn this CC" disabled={!active} onClick={() => store.mapLearn(inst)}>
        MAP SWEEP
      </button>
      <span class="hint">VST3 · CH 1 · route MIDI output to Tessary or a MIDI-learn target</span>
    </div>
  );
}

export function EnvelopePanel() {
  const store = useStoreApi();
  const inst = useStore((s) => s.envInstance);
  const sourceId = instanceId('envSourceMode', inst);
  const follower = useParam<number>(sourceId) === 1;
  return (
    <div class="module-panel panel-envelope" role="tabpanel" aria-label="Envelope panel">
      <InstanceSelector />
      <SectionHead label="Targets" />
      <div class="targets">
        {GRID_ORDER.map((t) => (
          <TargetCell key={`${inst}-${t}`} inst={inst} t={t} />
        ))}
      </div>
      <SectionHead label="Envelope Sequencer" />
      <div class="source-row">
        <div class="seg source" role="group" aria-label="Envelope source">
          <Toggle label="SEQUENCER" on={!follower} onClick={() => store.setParam(sourceId, 0)} />
          <Toggle label="FOLLOWER" on={follower} onClick={() => store.setParam(sourceId, 1)} />
        </div>
        {!follower && <EnvRate inst={inst} />}
      </div>
      <div class="env-body">
        {follower ? (
          <div class="follower" key={`f${inst}`}>
            <FollowerInputChoice inst={inst} />
            <FollowerControls inst={inst} />
            <FollowerScope inst={inst} />
          </div>
        ) : (
          <EnvStrip key={inst} instance={inst} />
        )}
      </div>
      <SectionHead label="Output" />
      <OutputRow inst={inst} />
    </div>
  );
}
