import type { ComponentChildren } from 'preact';
import { RANDOM_LEVELS, type RandomLevel } from '../../lib/random';
import type { ScopeStrip } from '../../lib/stepscope';
import { useParam, useStore, useStoreApi } from '../hooks';
import { SoundIcon } from '../icons';
import type { StripTools } from './tools';

const LEVEL_KEYS: Record<RandomLevel, { key: string; tip: string }> = {
  soft: { key: 'S', tip: 'Soft — smooth, correlated values' },
  medium: { key: 'M', tip: 'Medium — mix of smooth and wild' },
  hard: { key: 'H', tip: 'Hard — fully random, unpredictable' },
};

function Smooth({ id }: { id: string }) {
  const store = useStoreApi();
  const on = useParam<boolean>(id);
  return (
    <label class="check smooth" title="Smooth step transitions">
      <input type="checkbox" checked={on} onChange={(e) => store.setParam(id, (e.currentTarget as HTMLInputElement).checked)} />
      <span>SMOOTH</span>
    </label>
  );
}

function Randomiser({ tools }: { tools: StripTools }) {
  return (
    <div class="rand" role="group" aria-label="Randomiser">
      <span class="mini-label">Rand</span>
      {RANDOM_LEVELS.map((l) => (
        <button type="button" class={`btn mini ${tools.level === l ? 'is-on' : ''}`} aria-pressed={tools.level === l} title={LEVEL_KEYS[l].tip} onClick={() => tools.setLevel(l)}>
          {LEVEL_KEYS[l].key}
        </button>
      ))}
      <button
        type="button"
        class={`btn mini ${tools.chance === 'on' ? 'is-on' : ''}`}
        aria-pressed={tools.chance === 'on'}
        aria-label="Randomise chance and repeats"
        title="Also randomise each step's chance and repeats"
        onClick={() => tools.setChance(tools.chance === 'on' ? 'off' : 'on')}
      >
        %×
      </button>
      <button type="button" class="btn mini dice" title={`Randomize (${tools.level})`} aria-label={`Randomize (${tools.level})`} onClick={() => tools.randomise()}>
        ⚄
      </button>
    </div>
  );
}

function Euclid({ tools }: { tools: StripTools }) {
  const { euclid, beats, rotation, n } = tools;
  return (
    <div class={`euclid ${euclid ? 'is-on' : ''}`} role="group" aria-label="Euclidean rhythm">
      <button type="button" class={`btn mini ${euclid ? 'is-on' : ''}`} aria-pressed={euclid} title={euclid ? 'Disable Euclidean rhythm' : 'Enable Euclidean rhythm'} onClick={() => tools.toggleEuclid()}>
        EUCLID
      </button>
      <span class="mini-label">K</span>
      <button type="button" class="btn mini" aria-label="Fewer beats" disabled={!euclid || beats <= 0} onClick={() => tools.changeBeats(-1)}>−</button>
      <span class="mini-value" data-testid="euclid-k">{beats}</span>
      <button type="button" class="btn mini" aria-label="More beats" disabled={!euclid || beats >= n} onClick={() => tools.changeBeats(1)}>+</button>
      <span class="mini-label">R</span>
      <button type="button" class="btn mini" aria-label="Rotate left" disabled={!euclid} onClick={() => tools.changeRotation(-1)}>−</button>
      <span class="mini-value" data-testid="euclid-r">{rotation}</span>
      <button type="button" class="btn mini" aria-label="Rotate right" disabled={!euclid} onClick={() => tools.changeRotation(1)}>+</button>
      <span class="dots" title={`${beats} beats in ${n} steps`} data-testid="euclid-dots">
        {tools.pattern.map((on) => (
          <span class={`dot ${on ? 'is-on' : ''}`} />
        ))}
      </span>
    </div>
  );
}

/** Copy and paste of the whole pattern, and the transforms; each change is one undo step. */
function PatternTools({ tools }: { tools: StripTools }) {
  return (
    <div class="pattern-tools" role="group" aria-label="Pattern">
      <button type="button" class="btn mini" title="Copy the pattern (all steps and the length)" aria-label="Copy pattern" onClick={() => tools.copy()}>CPY</button>
      <button type="button" class="btn mini" title="Paste a copied pattern" aria-label="Paste pattern" onClick={() => tools.paste()}>PST</button>
      <button type="button" class="btn mini" title="Rotate the pattern one step left" aria-label="Rotate pattern left" onClick={() => tools.rotate(-1)}>◁</button>
      <button type="button" class="btn mini" title="Rotate the pattern one step right" aria-label="Rotate pattern right" onClick={() => tools.rotate(1)}>▷</button>
      <button type="button" class="btn mini" title="Reverse the pattern" aria-label="Reverse pattern" onClick={() => tools.reverse()}>REV</button>
      <button type="button" class="btn mini" title="Invert the values (1 − v)" aria-label="Invert pattern" onClick={() => tools.invert()}>INV</button>
      <span class="pattern-note" role="status">{tools.note}</span>
    </div>
  );
}

/** Shows or hides the sound of the last pass behind the strip's steps. */
function ShowSound({ strip }: { strip: ScopeStrip }) {
  const store = useStoreApi();
  const on = useStore((s) => s.showSound[strip]);
  return (
    <button
      type="button"
      class={`btn mini show-sound ${on ? 'is-on' : ''}`}
      aria-pressed={on}
      aria-label="Show sound"
      title={on ? "Hide the sound of the loop's last pass behind the steps" : "Show the sound of the loop's last pass behind the steps (input pale, output in the strip's colour)"}
      onClick={() => store.setShowSound(strip, !on)}
    >
      <SoundIcon />
    </button>
  );
}

export function StripHeader(p: { tools: StripTools; scope: ScopeStrip; smoothing?: string; before?: ComponentChildren; after?: ComponentChildren }) {
  const { tools } = p;
  return (
    <div class="strip-header">
      {p.smoothing && <Smooth id={p.smoothing} />}
      {p.before}
      <Randomiser tools={tools} />
      <Euclid tools={tools} />
      <button type="button" class="btn mini rst" title="Reset all steps to default" onClick={() => tools.reset()}>
        RST
      </button>
      {p.after}
      <ShowSound strip={p.scope} />
      <PatternTools tools={tools} />
    </div>
  );
}
