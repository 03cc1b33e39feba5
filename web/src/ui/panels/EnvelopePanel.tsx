// The envelope tab: instance selector, target switches, source switch and
// the envelope strip. Follower and output controls follow in a later update.
import { ENV_COUNT, TARGETS, instanceId } from '../../lib/constants';
import { anyTargetOn, isTargetOn } from '../../lib/envelope';
import { useStore, useStoreApi } from '../hooks';
import { EnvStrip } from '../strips/Strips';
import { SectionHead, Toggle } from '../widgets';

const GRID_ORDER = [0, 3, 1, 4, 2, 5, 6, 7, 8];

function InstanceSelector() {
  const store = useStoreApi();
  const selected = useStore((s) => s.envInstance);
  const params = useStore((s) => s.params);
  return (
    <div class="instances" role="tablist" aria-label="Envelope instance">
      {Array.from({ length: ENV_COUNT }, (_, i) => {
        const on = params[instanceId('envSeqActive', i)] === true;
        const mod = on && anyTargetOn(params, i);
        const state = mod ? 'modulating' : on ? 'idle' : 'off';
        return (
          <button
            type="button"
            role="tab"
            aria-selected={selected === i}
            class={`btn instance ${selected === i ? 'is-on' : ''}`}
            title={`Envelope ${i + 1} — ${state}`}
            onClick={() => store.selectEnvInstance(i)}
          >
            <span class={`status-dot ${on ? 'on' : ''} ${mod ? 'mod' : ''}`} />
            ENV {i + 1}
          </button>
        );
      })}
    </div>
  );
}

export function EnvelopePanel() {
  const store = useStoreApi();
  const inst = useStore((s) => s.envInstance);
  const params = useStore((s) => s.params);
  const sourceId = instanceId('envSourceMode', inst);
  const follower = params[sourceId] === 1;
  return (
    <div class="module-panel panel-envelope" role="tabpanel" aria-label="Envelope panel">
      <InstanceSelector />
      <SectionHead label="Targets" />
      <div class="targets">
        {GRID_ORDER.map((t) => {
          const on = isTargetOn(params, inst, t);
          return (
            <Toggle label={`→ ${TARGETS[t].label}`} on={on} title={TARGETS[t].tip} class="target" onClick={() => store.setTarget(inst, t, !on)} />
          );
        })}
      </div>
      <SectionHead label="Envelope Sequencer" />
      <div class="seg source" role="group" aria-label="Envelope source">
        <Toggle label="SEQUENCER" on={!follower} onClick={() => store.setParam(sourceId, 0)} />
        <Toggle label="FOLLOWER" on={follower} onClick={() => store.setParam(sourceId, 1)} />
      </div>
      {follower ? (
        <div class="placeholder">
          <p>Follower controls and the live trace are coming in the next page update.</p>
        </div>
      ) : (
        <EnvStrip key={inst} instance={inst} />
      )}
    </div>
  );
}
