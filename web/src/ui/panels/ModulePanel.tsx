// A module tab: its mode selector, then the global controls or the strip.
import { MODULE_TITLES, TARGETS, type ModuleKind } from '../../lib/constants';
import { moduleMode, targetInUse, type ModuleMode } from '../../lib/envelope';
import { useStore, useStoreApi } from '../hooks';
import { DriveStrip, FilterStrip, FreezeStrip, ResonatorGrid } from '../strips/Strips';
import { SectionHead } from '../widgets';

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

export function ModulePanel({ module }: { module: ModuleKind }) {
  const mode = useStore((s) => moduleMode(s.params, module));
  const modulated = TARGETS.filter((t) => t.module === module).map((t) => t.label);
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
          <div class={`placeholder ${mode === 'off' ? 'is-dim' : ''}`}>
            <p>{MODULE_TITLES[module]} global controls are coming in the next page update.</p>
            {modulated.length > 0 && <p class="placeholder-note">Envelope targets here: {modulated.join(', ')}.</p>}
          </div>
        </>
      )}
    </div>
  );
}
