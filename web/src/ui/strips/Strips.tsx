// The five sequencer strips.
import { useState } from 'preact/hooks';
import { RES_MODE_NAMES, RES_MODE_SHORT, SAT_TYPE_SHORT, instanceId } from '../../lib/constants';
import { outLevelText, percent, pitchText } from '../../lib/format';
import { columnGroups, type ResonatorStep } from '../../lib/steps';
import { rowSteps } from '../../state/store';
import { useParam, useStore, useStoreApi } from '../hooks';
import { DivisionStepper, Slider, Toggle } from '../widgets';
import { ChanceRow } from './ChanceRow';
import { StepColumn, StepNumber, StepStrip } from './StepStrip';
import { StripHeader } from './StripHeader';
import { useStripTools } from './tools';
import { StepScope } from './StepScope';
import { envScopeStrip } from '../../lib/stepscope';

const loopTip = (i: number) => `Set loop length to ${i + 1}`;

export function FilterStrip() {
  const tools = useStripTools(['cutoff', 'resonance'], 'filter', 0);
  const [view, setView] = useState<'cutoff' | 'resonance'>('cutoff');
  return (
    <div class="strip strip-filter">
      <StripHeader
        tools={tools}
        scope="filter"
        smoothing="seqSmoothing"
        before={
          <div class="seg" role="group" aria-label="Sequencer view">
            <Toggle label="CUTOFF" on={view === 'cutoff'} title="Cutoff sequencer view" onClick={() => setView('cutoff')} />
            <Toggle label="RES" on={view === 'resonance'} title="Resonance sequencer view" onClick={() => setView('resonance')} />
          </div>
        }
      />
      <StepStrip
        key={view}
        row={view}
        seq="filter"
        tools={tools}
        scope="filter"
        faderStep={0.001}
        tone={view === 'cutoff' ? 'filter' : 'res'}
        valueName={view}
        numberTip={loopTip}
      />
      <ChanceRow key={`chance-${view}`} row={view} n={tools.n} />
    </div>
  );
}

export function SoftClip() {
  const store = useStoreApi();
  const on = useParam<boolean>('driveClipActive');
  const lamp = useStore((s) => s.clipLamp);
  return (
    <Toggle
      class="softclip"
      on={on}
      title="Soft clip output at ±1"
      onClick={() => store.setParam('driveClipActive', !on)}
      label={
        <>
          <span class={`lamp ${lamp ? 'is-lit' : ''}`} data-testid="clip-lamp" />
          SOFT CLIP
        </>
      }
    />
  );
}

export function DriveStrip() {
  const store = useStoreApi();
  const tools = useStripTools(['drive'], 'drive', 0);
  const out = useParam<number>('driveOutputLevel');
  return (
    <div class="strip strip-drive">
      <StripHeader
        tools={tools}
        scope="drive"
        smoothing="driveSeqSmoothing"
        after={
          <>
            <SoftClip />
            <Slider class="compact" label="OUT LEVEL" value={out} step={0.001} readout={outLevelText(out)} onInput={(v) => store.setParam('driveOutputLevel', v)} />
          </>
        }
      />
      <StepStrip
        row="drive"
        seq="drive"
        tools={tools}
        scope="drive"
        faderStep={0.01}
        tone="drive"
        valueName="drive"
        numberTip={(i) => `Set drive loop length to ${i + 1}`}
        groupLabel={(l) => (l.drive > 0 ? SAT_TYPE_SHORT[l.satType] ?? null : null)}
      />
      <ChanceRow row="drive" n={tools.n} />
    </div>
  );
}

/** Grain length controls, shared with the freeze panel's global mode. */
export function GrainControls() {
  const store = useStoreApi();
  const sync = useParam<boolean>('freezeGrainSyncMode');
  const division = useParam<number>('freezeTimeDivision');
  const ms = useStore((s) => s.grainMs);
  return (
    <div class="grain" role="group" aria-label="Grain length">
      <Toggle label={sync ? 'SYNC' : 'FREE'} on={sync} title="Toggle grain duration mode: FREE (ms) or SYNC (time division)" onClick={() => store.setParam('freezeGrainSyncMode', !sync)} />
      {sync ? (
        <DivisionStepper label="GRAIN" value={division} onChange={(i) => store.setParam('freezeTimeDivision', i)} />
      ) : (
        <Slider class="compact" label="GRAIN" min={10} max={2000} step={1} value={ms} readout={`${Math.round(ms)} ms`} onInput={(v) => store.setGrainMs(v)} />
      )}
    </div>
  );
}

export function FreezeStrip() {
  const tools = useStripTools(['freeze'], 'freeze', 0);
  return (
    <div class="strip strip-freeze">
      <StripHeader tools={tools} scope="freeze" smoothing="freezeSeqSmoothing" after={<GrainControls />} />
      <StepStrip
        row="freeze"
        seq="freeze"
        tools={tools}
        scope="freeze"
        faderStep={0.01}
        tone="freeze"
        valueName="wet"
        numberTip={loopTip}
        groupLabel={(l) => (l.wet > 0 ? (l.reverse ? 'REV' : 'FWD') : null)}
      />
      <ChanceRow row="freeze" n={tools.n} />
    </div>
  );
}

export function EnvStrip({ instance }: { instance: number }) {
  const store = useStoreApi();
  const tools = useStripTools(['env'], 'env', instance);
  const slewId = instanceId('envSlew', instance);
  const swingId = instanceId('envSwing', instance);
  const slew = useParam<number>(slewId);
  const swing = useParam<number>(swingId);
  const connected = useStore((s) => s.connected);
  return (
    <div class="strip strip-env">
      <StripHeader
        tools={tools}
        scope={envScopeStrip(instance)}
        before={
          <>
            <Slider class="compact" label="SLEW" title="Glide between step values" value={slew} step={0.01} readout={percent(slew)} onInput={(v) => store.setParam(slewId, v)} />
            <Slider class="compact" label="SWING" title="Shuffle/swing — lengthens even steps, shortens odd" value={swing} step={0.01} readout={percent(swing)} onInput={(v) => store.setParam(swingId, v)} />
          </>
        }
        after={
          connected && (
            <button type="button" class="btn mini export" title="Export envelope as MIDI CC file" onClick={() => store.exportMidi(instance)}>
              Export MIDI
            </button>
          )
        }
      />
      <StepStrip
        row="env"
        seq="env"
        instance={instance}
        tools={tools}
        scope={envScopeStrip(instance)}
        faderStep={0.01}
        tone="env"
        valueName="value"
        numberTip={loopTip}
      />
      <ChanceRow row="env" instance={instance} n={tools.n} />
    </div>
  );
}

export function ResonatorGrid() {
  const store = useStoreApi();
  const tools = useStripTools(['resonator'], 'resonator', 0);
  const steps = useStore((s) => rowSteps(s, 'resonator'));
  const n = tools.n;
  const groups = columnGroups(steps.map((s) => s.merge));
  const send = (i: number, patch: Partial<ResonatorStep>) => store.setStep('resonator', 0, i, { ...steps[i], ...patch });
  const rowLabels = ['Merge', 'Mode', 'Pitch', 'Struct', 'Bright', 'Mix', ''];
  return (
    <div class="strip strip-resonator">
      <StripHeader tools={tools} scope="resonator" smoothing="resSeqSmoothing" />
      <div class="res-grid">
        {rowLabels.map((l, r) => (
          <span class="res-row-label" style={{ gridRow: r + 1, gridColumn: 1 }}>{l}</span>
        ))}
        <StepScope strip="resonator" length={n} tone="res" style={{ gridColumn: '2 / -1', gridRow: '3 / 7' }} />
        {steps.map((st, i) => {
          const g = groups[i];
          const locked = g.follower || i >= n;
          const col = i + 2;
          const marks = [
            'col-bg', g.follower && 'is-follower', g.merging && 'is-merging', g.inGroup && 'in-group',
            i >= n && 'is-inactive', tools.muted(i) && 'is-muted',
          ].filter(Boolean).join(' ');
          const mix = tools.shownValue('resonator', i, st.mix);
          const pct = (v: number) => percent(v);
          return [
            <StepColumn seq="resonator" instance={0} step={i} marks={marks} style={{ gridColumn: col, gridRow: '1 / -1' }} />,
            <label class="cell merge" style={{ gridColumn: col, gridRow: 1 }} title="Merge with next step">
              <input type="checkbox" aria-label={`Step ${i + 1} merge`} checked={st.merge} disabled={i >= n} onChange={(e) => send(i, { merge: (e.currentTarget as HTMLInputElement).checked })} />
            </label>,
            <div class="cell" style={{ gridColumn: col, gridRow: 2 }}>
              <button type="button" class="btn shape mode" aria-label={`Step ${i + 1} mode`} title={`Mode: ${RES_MODE_NAMES[st.mode] ?? ''} (click to cycle)`} disabled={locked} onClick={() => send(i, { mode: (st.mode + 1) % 6 })}>
                {RES_MODE_SHORT[st.mode] ?? '?'}
              </button>
            </div>,
            <div class="cell res-cell" style={{ gridColumn: col, gridRow: 3 }} title={`Pitch: ${pitchText(st.pitch)} semitones`}>
              <input type="range" aria-label={`Step ${i + 1} pitch`} min={-24} max={24} step={1} value={st.pitch} disabled={locked} onInput={(e) => send(i, { pitch: Number((e.currentTarget as HTMLInputElement).value) })} />
              <span class="cell-readout">{pitchText(st.pitch)}</span>
            </div>,
            <div class="cell res-cell" style={{ gridColumn: col, gridRow: 4 }} title={`Structure: ${pct(st.structure)}`}>
              <input type="range" aria-label={`Step ${i + 1} structure`} min={0} max={1} step={0.01} value={st.structure} disabled={locked} onInput={(e) => send(i, { structure: Number((e.currentTarget as HTMLInputElement).value) })} />
              <span class="cell-readout">{pct(st.structure)}</span>
            </div>,
            <div class="cell res-cell" style={{ gridColumn: col, gridRow: 5 }} title={`Brightness: ${pct(st.brightness)}`}>
              <input type="range" aria-label={`Step ${i + 1} brightness`} min={0} max={1} step={0.01} value={st.brightness} disabled={locked} onInput={(e) => send(i, { brightness: Number((e.currentTarget as HTMLInputElement).value) })} />
              <span class="cell-readout">{pct(st.brightness)}</span>
            </div>,
            <div class="cell res-cell" style={{ gridColumn: col, gridRow: 6 }}>
              <input type="range" aria-label={`Step ${i + 1} mix`} min={0} max={1} step={0.01} value={mix} disabled={locked || tools.muted(i)} onInput={(e) => tools.editValue('resonator', i, Number((e.currentTarget as HTMLInputElement).value))} />
              <span class="cell-readout">{pct(mix)}</span>
            </div>,
            <div class="cell" style={{ gridColumn: col, gridRow: 7 }}>
              <StepNumber seq="resonator" instance={0} step={i} n={n} tip={loopTip(i)} label={`Set resonator loop length to ${i + 1}`} />
            </div>,
          ];
        })}
      </div>
      <ChanceRow row="resonator" n={n} label="Chance" />
    </div>
  );
}
