import { useMemo } from 'preact/hooks';
import { ENV_COUNT, MODULE_TITLES, RES_TYPE_LABELS, instanceId, type ModuleKind } from '../lib/constants';
import { curveFns, curvePaths, type CurveFn, type CurveStep } from '../lib/curve';
import { moduleMode, targetInUse, type ModuleMode } from '../lib/envelope';
import { cutoffText, percent, resonanceQ } from '../lib/format';
import type { PageState } from '../state/store';
import { useParam, useStore, useStoreApi } from './hooks';
import { Padlock, SatIcon, WaveIcon } from './icons';
import type { Reorder } from './reorder';
import { Panel } from './widgets';

/** Value a modulated control shows: the live target value while an envelope drives it. */
export function shownValue(s: PageState, param: string, target: number): number {
  return targetInUse(s.params, target) ? s.targetValues[target] : (s.params[param] as number);
}

export function MiniCurve<S extends CurveStep>(p: { steps: readonly S[]; n: number; fn: CurveFn<S>; cls: string }) {
  const { line, fill } = useMemo(() => curvePaths(p.steps, p.n, p.fn), [p.steps, p.n, p.fn]);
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

// Each tile reads only what it shows, so the live tick (meters, playheads,
// envelope values) renders a tile again only when its text or curve changes.

/** A modulated value as the tile shows it: the only part of a tile that follows the envelopes. */
function ShownValue(p: { param: string; target: number; text: (v: number) => string }) {
  return <span>{useStore((s) => p.text(shownValue(s, p.param, p.target)), Object.is, 'targetValues')}</span>;
}

const qText = (v: number) => `Q ${resonanceQ(v).toFixed(1)}`;

function FilterSeq() {
  const cutoffs = useStore((s) => s.steps.cutoff);
  const resonances = useStore((s) => s.steps.resonance);
  const n = useStore((s) => s.lengths.filter);
  return (
    <CurveBox>
      <MiniCurve steps={cutoffs} n={n} fn={curveFns.cutoff} cls="c-filter" />
      <MiniCurve steps={resonances} n={n} fn={curveFns.resonance} cls="c-res" />
    </CurveBox>
  );
}

function FilterGlobal() {
  const wave = useParam<number>('waveform');
  return (
    <span class="tile-line">
      <WaveIcon w={wave} />
      <ShownValue param="filterCutoff" target={0} text={cutoffText} />
      <Sep />
      <ShownValue param="filterResonance" target={1} text={qText} />
    </span>
  );
}

function SaturationSeq() {
  const drives = useStore((s) => s.steps.drive);
  const n = useStore((s) => s.lengths.drive);
  return (
    <CurveBox>
      <MiniCurve steps={drives} n={n} fn={curveFns.drive} cls="c-drive" />
    </CurveBox>
  );
}

function SaturationGlobal() {
  const type = useParam<number>('satType');
  const wave = useParam<number>('driveWaveform');
  return (
    <span class="tile-line">
      <SatIcon t={type} />
      <ShownValue param="driveAmount" target={3} text={percent} />
      <Sep />
      <WaveIcon w={wave} />
    </span>
  );
}

function ResonatorSeq() {
  const n = useStore((s) => s.lengths.resonator);
  return <span class="tile-line">SEQ {n}</span>;
}

function ResonatorGlobal() {
  const type = useParam<number>('resType');
  return (
    <span class="tile-line">
      <span>{RES_TYPE_LABELS[type] ?? RES_TYPE_LABELS[0]}</span>
      <Sep />
      <ShownValue param="resMix" target={6} text={percent} />
    </span>
  );
}

function FreezeSeq() {
  const wets = useStore((s) => s.steps.freeze);
  const n = useStore((s) => s.lengths.freeze);
  return (
    <CurveBox>
      <MiniCurve steps={wets} n={n} fn={curveFns.freeze} cls="c-freeze" />
    </CurveBox>
  );
}

function FreezeGlobal() {
  const reverse = useParam<boolean>('freezeGlobalReverse');
  return (
    <span class="tile-line">
      <ShownValue param="freezeGlobalWet" target={5} text={percent} />
      <Sep />
      <span>{reverse ? 'REV' : 'FWD'}</span>
    </span>
  );
}

/** A tile's body in each mode but off. */
const BODIES: Record<ModuleKind, Record<'seq' | 'global', () => preact.JSX.Element>> = {
  filter: { seq: FilterSeq, global: FilterGlobal },
  saturation: { seq: SaturationSeq, global: SaturationGlobal },
  resonator: { seq: ResonatorSeq, global: ResonatorGlobal },
  freeze: { seq: FreezeSeq, global: FreezeGlobal },
};

function TileBody({ module, mode }: { module: ModuleKind; mode: ModuleMode }) {
  if (mode === 'off') return <span class="tile-off">Off</span>;
  const Body = BODIES[module][mode];
  return <Body />;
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
        <TileBody module={module} mode={mode} />
      </span>
    </div>
  );
}

/** What the envelope tile shows of one instance. */
interface EnvelopeChip { active: boolean; follower: boolean; cc: number; length: number }

const sameChip = (a: EnvelopeChip, b: EnvelopeChip) =>
  a.active === b.active && a.follower === b.follower && a.cc === b.cc && a.length === b.length;

function EnvelopeTile() {
  const store = useStoreApi();
  const selected = useStore((s) => s.tab === 'envelope');
  const chips = useStore(
    (s) => Array.from({ length: ENV_COUNT }, (_, i): EnvelopeChip => ({
      active: s.params[instanceId('envSeqActive', i)] === true,
      follower: s.params[instanceId('envSourceMode', i)] === 1,
      cc: s.ccNumbers[i],
      length: s.lengths.env[i],
    })),
    (a, b) => a.length === b.length && a.every((c, i) => sameChip(c, b[i])),
  );
  const seqInstance = chips.findIndex((c) => c.active && !c.follower);
  const anyFollower = chips.some((c) => c.active && c.follower);
  const seqSteps = useStore((s) => (seqInstance >= 0 ? s.steps.env[seqInstance] : null));
  const open = (i: number) => store.openEnvelope(i);
  return (
    <div
      class={`tile tile-envelope ${selected ? 'is-selected' : ''}`}
      role="button"
      tabIndex={0}
      aria-label="Envelope modulators"
      onClick={() => open(store.get().envInstance)}
      onKeyDown={(e) => {
        if (e.key === 'Enter') open(store.get().envInstance);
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
        {chips.map((c, i) => (
          <button
            type="button"
            class={`chip ${c.active ? 'is-on' : ''}`}
            aria-pressed={c.active}
            title={`ENV ${i + 1} · CC ${c.cc} · ${c.follower ? 'Follower' : `Seq ${c.length}`}`}
            onClick={(e) => {
              e.stopPropagation();
              open(i);
            }}
          >
            {i + 1}
          </button>
        ))}
      </span>
      <span class="tile-body">
        {seqSteps ? (
          <CurveBox>
            <MiniCurve steps={seqSteps} n={chips[seqInstance].length} fn={curveFns.env} cls="c-env" />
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
