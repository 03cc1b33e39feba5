import { ENV_COUNT, MODULE_TITLES, RES_TYPE_LABELS, instanceId, type ModuleKind } from '../lib/constants';
import { curveFns, curvePaths, type CurveFn, type CurveStep } from '../lib/curve';
import { moduleMode, targetInUse } from '../lib/envelope';
import { cutoffText, percent, resonanceQ } from '../lib/format';
import type { PageState } from '../state/store';
import { useStore, useStoreApi } from './hooks';
import { Padlock, SatIcon, WaveIcon } from './icons';
import type { Reorder } from './reorder';
import { Panel } from './widgets';

/** Value a modulated control shows: the live target value while an envelope drives it. */
export function shownValue(s: PageState, param: string, target: number): number {
  return targetInUse(s.params, target) ? s.targetValues[target] : (s.params[param] as number);
}

export function MiniCurve<S extends CurveStep>(p: { steps: readonly S[]; n: number; fn: CurveFn<S>; cls: string }) {
  const { line, fill } = curvePaths(p.steps, p.n, p.fn);
  return (
    <g class={p.cls}>
      <path class="curve-fill" d={fill} />
      <path class="curve-line" d={line} vector-effect="non-scaling-stroke" />
    </g>
  );
}

function CurveBox({ children }: { children: preact.ComponentChildren }) {
  return (
    <svg class="tile-curve" viewBox="0 0 1 1" preserveAspectRatio="none" aria-hidden="true">
      {children}
    </svg>
  );
}

const Sep = () => <span class="sep">·</span>;

function TileBody({ module }: { module: ModuleKind }) {
  const s = useStore((st) => st);
  const mode = moduleMode(s.params, module);
  if (mode === 'off') return <span class="tile-off">Off</span>;
  switch (module) {
    case 'filter':
      return mode === 'seq' ? (
        <CurveBox>
          <MiniCurve steps={s.steps.cutoff} n={s.lengths.filter} fn={curveFns.cutoff} cls="c-filter" />
          <MiniCurve steps={s.steps.resonance} n={s.lengths.filter} fn={curveFns.resonance} cls="c-res" />
        </CurveBox>
      ) : (
        <span class="tile-line">
          <WaveIcon w={s.params.waveform as number} />
          <span>{cutoffText(shownValue(s, 'filterCutoff', 0))}</span>
          <Sep />
          <span>Q {resonanceQ(shownValue(s, 'filterResonance', 1)).toFixed(1)}</span>
        </span>
      );
    case 'saturation':
      return mode === 'seq' ? (
        <CurveBox>
          <MiniCurve steps={s.steps.drive} n={s.lengths.drive} fn={curveFns.drive} cls="c-drive" />
        </CurveBox>
      ) : (
        <span class="tile-line">
          <SatIcon t={s.params.satType as number} />
          <span>{percent(shownValue(s, 'driveAmount', 3))}</span>
          <Sep />
          <WaveIcon w={s.params.driveWaveform as number} />
        </span>
      );
    case 'resonator':
      return mode === 'seq' ? (
        <span class="tile-line">SEQ {s.lengths.resonator}</span>
      ) : (
        <span class="tile-line">
          <span>{RES_TYPE_LABELS[s.params.resType as number] ?? RES_TYPE_LABELS[0]}</span>
          <Sep />
          <span>{percent(shownValue(s, 'resMix', 6))}</span>
        </span>
      );
    case 'freeze':
      return mode === 'seq' ? (
        <CurveBox>
          <MiniCurve steps={s.steps.freeze} n={s.lengths.freeze} fn={curveFns.freeze} cls="c-freeze" />
        </CurveBox>
      ) : (
        <span class="tile-line">
          <span>{percent(shownValue(s, 'freezeGlobalWet', 5))}</span>
          <Sep />
          <span>{s.params.freezeGlobalReverse ? 'REV' : 'FWD'}</span>
        </span>
      );
  }
}

function ModuleTile({ module, reorder, index }: { module: ModuleKind; reorder: Reorder; index: number }) {
  const store = useStoreApi();
  const selected = useStore((s) => s.tab === module);
  const mode = useStore((s) => moduleMode(s.params, module));
  const cls = [
    'tile', `tile-${module}`, selected && 'is-selected', mode === 'off' && 'is-off',
    reorder.dragging === module && 'is-dragging', reorder.over === module && 'is-drop-target',
  ].filter(Boolean).join(' ');
  return (
    <div
      class={cls}
      role="button"
      tabIndex={0}
      aria-label={`${MODULE_TITLES[module]} module`}
      aria-pressed={selected}
      data-module={module}
      onClick={() => store.selectTab(module)}
      onKeyDown={(e) => {
        if (e.key === 'Enter') store.selectTab(module);
      }}
      {...reorder.props(module)}
    >
      <span class="tile-head">
        <span class="tile-index">{index + 1}</span>
        <span class="tile-name">{MODULE_TITLES[module]}</span>
        <span class={`tile-mode mode-${mode}`}>{mode === 'seq' ? 'SEQ' : mode === 'global' ? 'ON' : ''}</span>
      </span>
      <span class="tile-body">
        <TileBody module={module} />
      </span>
    </div>
  );
}

function EnvelopeTile() {
  const store = useStoreApi();
  const s = useStore((st) => st);
  const active = (i: number) => s.params[instanceId('envSeqActive', i)] === true;
  const follower = (i: number) => s.params[instanceId('envSourceMode', i)] === 1;
  const instances = Array.from({ length: ENV_COUNT }, (_, i) => i);
  const seqInstance = instances.find((i) => active(i) && !follower(i));
  const anyFollower = instances.some((i) => active(i) && follower(i));
  return (
    <div
      class={`tile tile-envelope ${s.tab === 'envelope' ? 'is-selected' : ''}`}
      role="button"
      tabIndex={0}
      aria-label="Envelope modulators"
      onClick={() => store.openEnvelope(s.envInstance)}
      onKeyDown={(e) => {
        if (e.key === 'Enter') store.openEnvelope(s.envInstance);
      }}
    >
      <span class="tile-head">
        <span class="tile-name">Envelope</span>
        <span class="pinned" title="Pinned modulation source — not reorderable">
          <Padlock />
          Pinned
        </span>
      </span>
      <span class="chips">
        {instances.map((i) => (
          <button
            type="button"
            class={`chip ${active(i) ? 'is-on' : ''}`}
            aria-pressed={active(i)}
            title={`ENV ${i + 1} · CC ${s.ccNumbers[i]} · ${follower(i) ? 'Follower' : `Seq ${s.lengths.env[i]}`}`}
            onClick={(e) => {
              e.stopPropagation();
              store.openEnvelope(i);
            }}
          >
            {i + 1}
          </button>
        ))}
      </span>
      <span class="tile-body">
        {seqInstance !== undefined ? (
          <CurveBox>
            <MiniCurve steps={s.steps.env[seqInstance]} n={s.lengths.env[seqInstance]} fn={curveFns.env} cls="c-env" />
          </CurveBox>
        ) : (
          <span class="tile-off">{anyFollower ? 'FOLL' : 'Off'}</span>
        )}
      </span>
    </div>
  );
}

export function Overview({ reorder }: { reorder: Reorder }) {
  const order = useStore((s) => s.tabOrder);
  return (
    <Panel kicker="Overview" title="Signal chain" context="Drag to reorder · select to edit" class="overview">
      <div class="tiles">
        {order.map((m, i) => (
          <ModuleTile key={m} module={m} reorder={reorder} index={i} />
        ))}
        <EnvelopeTile />
      </div>
    </Panel>
  );
}
