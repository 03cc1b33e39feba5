// A module tab: its mode selector, then the global controls or the strip.
import { MODULE_TITLES, RES_MODE_NAMES, RES_TYPE_LABELS, SAT_TYPE_LABELS, type ModuleKind } from '../../lib/constants';
import { moduleMode, targetInUse, type ModuleMode } from '../../lib/envelope';
import { cutoffText, outLevelText, percent, qText, resPitchText } from '../../lib/format';
import { useParam, useStore, useStoreApi } from '../hooks';
import { responsePath, responseZeroY } from '../../lib/response';
import { transferPath } from '../../lib/transfer';
import { shownValue } from '../Overview';
import { ParamSlider } from '../ParamSlider';
import { DriveStrip, FilterStrip, FreezeStrip, GrainControls, ResonatorGrid, SoftClip } from '../strips/Strips';
import { SatTypePicker, SectionHead, Slider, Toggle, WaveformPicker } from '../widgets';

const SEQ_BUTTON: Record<ModuleKind, string> = {
  filter: '▶ Step Seq',
  saturation: '▶ Drive Seq',
  resonator: '▶ Seq',
  freeze: '▶ Seq',
};

const TIPS: Partial<Record<ModuleKind, Record<ModuleMode, string>>> = {
  filter: { off: 'Bypass filter entirely', global: 'Use global filter parameters', seq: 'Enable step sequencer' },
  saturation: { off: 'Bypass saturation entirely', global: 'Use global drive parameters', seq: 'Enable drive sequencer' },
};

const GLOBAL_HEAD: Record<ModuleKind, string> = {
  filter: 'Filter',
  saturation: 'Saturation',
  resonator: 'Resonator Global',
  freeze: 'Freeze Global',
};

const SEQ_HEAD: Record<ModuleKind, string> = {
  filter: 'Step Sequencer',
  saturation: 'Drive Sequencer',
  resonator: 'Resonator Sequencer',
  freeze: 'Freeze Sequencer',
};

/** Targets whose use locks a module's global mode (the resonator's targets never lock). */
const LOCKING_TARGETS: Record<ModuleKind, number[]> = {
  filter: [0, 1, 2],
  saturation: [3, 4],
  resonator: [],
  freeze: [5],
};

export function ModeSelector({ module }: { module: ModuleKind }) {
  const store = useStoreApi();
  const mode = useStore((s) => moduleMode(s.params, module));
  const locked = useStore((s) => LOCKING_TARGETS[module].some((t) => targetInUse(s.params, t)));
  const tips = TIPS[module];
  const button = (m: ModuleMode, text: string, title?: string) => (
    <button type="button" class={`btn mode-btn ${mode === m ? 'is-on' : ''}`} aria-pressed={mode === m} title={title} onClick={() => store.setModuleMode(module, m)}>
      {text}
    </button>
  );
  return (
    <div class="mode-selector" role="group" aria-label={`${MODULE_TITLES[module]} mode`}>
      {button('off', '● Off', tips?.off)}
      {button('global', locked ? '● Global · ENV' : '● Global', locked ? 'Global mode (locked by Envelope target)' : tips?.global)}
      {button('seq', SEQ_BUTTON[module], tips?.seq)}
    </div>
  );
}

function StripFor({ module }: { module: ModuleKind }) {
  switch (module) {
    case 'filter': return <FilterStrip />;
    case 'saturation': return <DriveStrip />;
    case 'resonator': return <ResonatorGrid />;
    case 'freeze': return <FreezeStrip />;
  }
}

/** The low-pass response at the shown cutoff and resonance (live values while modulated). */
function FilterResponse() {
  const cutoff = useStore((s) => shownValue(s, 'filterCutoff', 0), Object.is, 'targetValues');
  const res = useStore((s) => shownValue(s, 'filterResonance', 1), Object.is, 'targetValues');
  const line = responsePath(cutoff, res);
  const marks = [100, 1000, 10000].map((f) => Math.log10(f / 20) / 3);
  return (
    <div class="response" aria-hidden="true">
      <svg viewBox="0 0 1 1" preserveAspectRatio="none">
        {marks.map((x) => (
          <line class="grid-line" x1={x} x2={x} y1="0" y2="1" vector-effect="non-scaling-stroke" />
        ))}
        <line class="zero-line" x1="0" x2="1" y1={responseZeroY} y2={responseZeroY} vector-effect="non-scaling-stroke" />
        <path class="response-fill" d={`${line} L1,1 L0,1 Z`} />
        <path class="response-line" d={line} vector-effect="non-scaling-stroke" />
      </svg>
      <span class="response-axis" style={{ left: '0%' }}>20</span>
      {['100', '1k', '10k'].map((t, i) => (
        <span class="response-axis" style={{ left: `${marks[i] * 100}%` }}>{t}</span>
      ))}
      <span class="response-axis end">20k Hz</span>
      <span class="response-cutoff">{cutoffText(cutoff)} · {qText(res)}</span>
    </div>
  );
}

function FilterGlobal() {
  const store = useStoreApi();
  const wave = useParam<number>('waveform');
  return (
    <>
      <div class="global-row">
        <WaveformPicker value={wave} onChange={(i) => store.setParam('waveform', i)} />
      </div>
      <div class="global-sliders">
        <ParamSlider label="Cutoff" param="filterCutoff" target={0} step={0.001} readout={cutoffText} />
        <ParamSlider label="Res" param="filterResonance" target={1} step={0.001} readout={qText} />
        <ParamSlider label="Mix" param="filterMix" target={2} step={0.01} readout={percent} tip="Filter dry/wet mix" lockedTip="Controlled by Envelope" />
      </div>
      <FilterResponse />
    </>
  );
}

/** The waveshaper curve at the shown drive (the live value while modulated). */
function SaturationCurve() {
  const type = useParam<number>('satType');
  const drive = useStore((s) => shownValue(s, 'driveAmount', 3), Object.is, 'targetValues');
  const t = Math.min(3, Math.max(0, Math.round(type)));
  return (
    <div class="response transfer" aria-hidden="true">
      <svg viewBox="0 0 1 1" preserveAspectRatio="none">
        <line class="grid-line" x1="0.5" x2="0.5" y1="0" y2="1" vector-effect="non-scaling-stroke" />
        <line class="grid-line" x1="0" x2="1" y1="0.5" y2="0.5" vector-effect="non-scaling-stroke" />
        <line class="zero-line" x1="0" x2="1" y1="1" y2="0" vector-effect="non-scaling-stroke" />
        <path class="transfer-line" d={transferPath(t, drive)} vector-effect="non-scaling-stroke" />
      </svg>
      <span class="response-axis">in −1</span>
      <span class="response-axis end">in +1</span>
      <span class="response-cutoff">{SAT_TYPE_LABELS[t]} · drive {percent(drive)}</span>
    </div>
  );
}

function SaturationGlobal() {
  const store = useStoreApi();
  const type = useParam<number>('satType');
  const wave = useParam<number>('driveWaveform');
  const out = useParam<number>('driveOutputLevel');
  return (
    <>
      <div class="global-row">
        <SatTypePicker value={type} onChange={(i) => store.setParam('satType', i)} />
      </div>
      <div class="global-sliders">
        <ParamSlider label="Drive" param="driveAmount" target={3} step={0.01} readout={percent} />
      </div>
      <div class="global-row">
        <WaveformPicker value={wave} onChange={(i) => store.setParam('driveWaveform', i)} />
      </div>
      <div class="global-sliders">
        <ParamSlider label="Mix" param="satMix" target={4} step={0.01} readout={percent} tip="Saturation dry/wet mix" lockedTip="Controlled by Envelope" />
      </div>
      <div class="global-row output-row" role="group" aria-label="Saturation output">
        <SoftClip />
        <Slider label="OUT LEVEL" value={out} step={0.001} readout={outLevelText(out)} onInput={(v) => store.setParam('driveOutputLevel', v)} />
      </div>
      <SaturationCurve />
    </>
  );
}

function ResonatorGlobal() {
  const store = useStoreApi();
  const type = useParam<number>('resType');
  return (
    <>
      <div class="global-row">
        <div class="picker" role="group" aria-label="Resonator type">
          <span class="picker-label">Type</span>
          <div class="seg res-types">
            {RES_MODE_NAMES.map((name, i) => (
              <Toggle label={name} on={type === i} title={RES_TYPE_LABELS[i]} onClick={() => store.setParam('resType', i)} />
            ))}
          </div>
        </div>
      </div>
      <div class="global-sliders">
        <ParamSlider label="Pitch" param="resPitch" min={0.25} max={0.75} step={0.001} readout={resPitchText} />
        <ParamSlider label="Structure" param="resStructure" target={7} step={0.001} readout={percent} />
        <ParamSlider label="Brightness" param="resBrightness" target={8} step={0.001} readout={percent} />
        <ParamSlider label="Mix" param="resMix" target={6} step={0.001} readout={percent} />
      </div>
    </>
  );
}

function FreezeGlobal() {
  const store = useStoreApi();
  const reverse = useParam<boolean>('freezeGlobalReverse');
  return (
    <>
      <div class="global-sliders">
        <ParamSlider label="Wet" param="freezeGlobalWet" target={5} step={0.01} readout={percent} />
      </div>
      <div class="global-row freeze-row">
        <span class="picker-label">Direction</span>
        <Toggle
          class="direction"
          label={reverse ? 'REV' : 'FWD'}
          on={reverse}
          name={reverse ? 'Direction: reverse' : 'Direction: forward'}
          title={reverse ? 'Grains play in reverse — click for forward' : 'Grains play forward — click for reverse'}
          onClick={() => store.setParam('freezeGlobalReverse', !reverse)}
        />
      </div>
      <div class="global-row freeze-row">
        <span class="picker-label">Grain mode</span>
        <GrainControls />
      </div>
    </>
  );
}

function GlobalControls({ module }: { module: ModuleKind }) {
  switch (module) {
    case 'filter': return <FilterGlobal />;
    case 'saturation': return <SaturationGlobal />;
    case 'resonator': return <ResonatorGlobal />;
    case 'freeze': return <FreezeGlobal />;
  }
}

export function ModulePanel({ module }: { module: ModuleKind }) {
  const mode = useStore((s) => moduleMode(s.params, module));
  return (
    <div class={`module-panel panel-${module}`} role="tabpanel" aria-label={`${MODULE_TITLES[module]} panel`}>
      <ModeSelector module={module} />
      {mode === 'seq' ? (
        <>
          <SectionHead label={SEQ_HEAD[module]} />
          <StripFor module={module} />
        </>
      ) : (
        <>
          <SectionHead label={GLOBAL_HEAD[module]} />
          <div class={`global ${mode === 'off' ? 'is-off' : ''}`}>
            {mode === 'off' && <p class="off-note">{MODULE_TITLES[module]} is bypassed — its settings are kept.</p>}
            <GlobalControls module={module} />
          </div>
        </>
      )}
    </div>
  );
}
