import { LIMITER_TYPE_LABELS } from '../lib/constants';
import { ceilingText, limiterDriveText, percent } from '../lib/format';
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

/** How the sequencers keep time with the host: its song position, and MIDI notes. */
function Sequencing() {
  const store = useStoreApi();
  const { songLock, noteRetrigger } = useStore((s) => s.sequencing);
  return (
    <div class="seg sequencing" role="group" aria-label="Sequencing">
      <Toggle
        label="SONG LOCK"
        name="Song position lock"
        on={songLock}
        title="Sequencers follow the host's song position (seek and loop land on the same step)"
        onClick={() => store.setSequencing({ songLock: !songLock })}
      />
      <Toggle
        label="NOTE RETRIG"
        name="Note retrigger"
        on={noteRetrigger}
        title="A MIDI note restarts every running sequencer at step 1"
        onClick={() => store.setSequencing({ noteRetrigger: !noteRetrigger })}
      />
    </div>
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
            <Sequencing />
          </div>
        </div>
        <QualitySelect />
        <Limiter />
      </div>
    </Panel>
  );
}
