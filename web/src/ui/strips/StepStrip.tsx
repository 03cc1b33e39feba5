// A strip of 16 step columns over a preview curve, shared by the filter,
// drive, freeze and envelope sequencers.
import { SAT_TYPE_SHORT, STEP_COUNT, STEP_WAVEFORM_COUNT, WAVEFORM_SHORT } from '../../lib/constants';
import { curveFns, curvePaths } from '../../lib/curve';
import { columnGroups, stepValue, type StepOf, type StripRow } from '../../lib/steps';
import { rowSteps, seqPlayhead, SEQ_EVENTS, type SeqKey } from '../../state/store';
import { instanceId } from '../../lib/constants';
import { useLayoutEffect, useRef } from 'preact/hooks';
import { useStore, useStoreApi } from '../hooks';
import { Fader } from '../Fader';
import { SatIcon, WaveIcon } from '../icons';
import type { StripTools } from './tools';
import { StepScope } from './StepScope';
import type { ScopeStrip } from '../../lib/stepscope';

export interface StepStripProps<R extends StripRow> {
  row: R;
  seq: SeqKey;
  instance?: number;
  tools: StripTools;
  /** Whose sound of the last pass shows behind the faders. */
  scope: ScopeStrip;
  faderStep: number;
  /** Class that colours the curve. */
  tone: string;
  valueName: string;
  numberTip: (i: number) => string;
  /** Label printed at the centre of a curve group, from its leader. */
  groupLabel?: (leader: StepOf<R>) => string | null;
}

/**
 * Marks `ref`'s element "is-playing" while the sequencer runs and its playhead
 * is on this step. The playhead moves the mark itself, without rendering; the
 * mark is put back after every render, since a new class from a render drops it.
 */
export function usePlayingMark(ref: { current: Element | null }, seq: SeqKey, instance: number, step: number) {
  const store = useStoreApi();
  const activeId = instanceId(SEQ_EVENTS[seq].active, instance);
  const active = useStore((s) => s.params[activeId] === true);
  useLayoutEffect(() => {
    const mark = () => ref.current?.classList.toggle('is-playing', active && seqPlayhead(store.get(), seq, instance) === step);
    mark();
    return store.onLive('playheads', mark);
  });
}

// The playhead lights one column background and one step number; each marks
// itself when the playhead comes or goes, so a step change renders nothing.

/** A column's background, lit while the playhead is on its step. */
export function StepColumn(p: { seq: SeqKey; instance: number; step: number; marks: string; style: preact.JSX.CSSProperties }) {
  const ref = useRef<HTMLDivElement>(null);
  usePlayingMark(ref, p.seq, p.instance, p.step);
  return <div ref={ref} class={p.marks} data-col={p.step} style={p.style} />;
}

/** The step number under a column: sets the loop length, lit while the playhead is on its step. */
export function StepNumber(p: { seq: SeqKey; instance: number; step: number; n: number; tip: string; label: string }) {
  const store = useStoreApi();
  const ref = useRef<HTMLButtonElement>(null);
  usePlayingMark(ref, p.seq, p.instance, p.step);
  return (
    <button
      ref={ref}
      type="button"
      class={`btn num ${p.step === p.n - 1 ? 'is-loop-end' : ''}`}
      title={p.tip}
      aria-label={p.label}
      onClick={() => store.setLength(p.seq, p.instance, p.step + 1)}
    >
      {p.step + 1}
    </button>
  );
}

export function StepStrip<R extends StripRow>(p: StepStripProps<R>) {
  const store = useStoreApi();
  const inst = p.instance ?? 0;
  const steps = useStore((s) => rowSteps(s, p.row, inst));
  const { tools } = p;
  const n = tools.n;
  const groups = columnGroups(steps.map((s) => s.merge));
  const paths = curvePaths(steps, n, curveFns[p.row]);
  const isDrive = p.row === 'drive';
  const rowsOf = isDrive ? 5 : 4;
  const faderRow = isDrive ? 4 : 3;

  // Edits are sent as whole records of the strip's row.
  const row: StripRow = p.row;
  const send = (i: number, rec: StepOf<StripRow>) => store.setStep(row, inst, i, rec);

  return (
    <div class={`steps tone-${p.tone} rows-${rowsOf}`} data-row={p.row}>
      {steps.map((_, i) => {
        const g = groups[i];
        const marks = [
          'col-bg',
          g.follower && 'is-follower',
          g.merging && 'is-merging',
          g.inGroup && 'in-group',
          i >= n && 'is-inactive',
          tools.muted(i) && 'is-muted',
        ].filter(Boolean).join(' ');
        return <StepColumn seq={p.seq} instance={inst} step={i} marks={marks} style={{ gridColumn: i + 1 }} />;
      })}
      <StepScope strip={p.scope} length={n} tone={p.tone} style={{ gridColumn: '1 / -1', gridRow: faderRow }} />
      <svg class="strip-curve" viewBox="0 0 1 1" preserveAspectRatio="none" aria-hidden="true" style={{ gridColumn: `1 / ${n + 1}`, gridRow: faderRow }}>
        <path class="curve-fill" d={paths.fill} />
        <path class="curve-line" d={paths.line} vector-effect="non-scaling-stroke" />
      </svg>
      {p.groupLabel && (
        <div class="group-labels" style={{ gridColumn: `1 / ${n + 1}`, gridRow: faderRow }} aria-hidden="true">
          {paths.groups.map((gr) => {
            const text = p.groupLabel!(steps[gr.leader]);
            return text ? <span style={{ left: `${gr.centre * 100}%` }}>{text}</span> : null;
          })}
        </div>
      )}
      {steps.map((st, i) => {
        const g = groups[i];
        const locked = g.follower || i >= n;
        const cell = (rowIdx: number) => ({ gridColumn: i + 1, gridRow: rowIdx });
        const value = tools.shownValue(p.row, i, stepValue(p.row, st));
        // The drive's and the freeze's records have a control of their own.
        const rec: StepOf<StripRow> = st;
        return [
          <label class="cell merge" style={cell(1)} title="Merge with next step">
            <input type="checkbox" aria-label={`Step ${i + 1} merge`} checked={rec.merge} disabled={i >= n} onChange={(e) => send(i, { ...rec, merge: (e.currentTarget as HTMLInputElement).checked })} />
          </label>,
          'satType' in rec && (
            <div class="cell" style={cell(2)}>
              <button
                type="button"
                class="btn shape sat"
                aria-label={`Step ${i + 1} saturation type`}
                title={locked ? 'Controlled by group leader' : `Sat type: ${SAT_TYPE_SHORT[rec.satType] ?? ''} (click to cycle)`}
                disabled={locked}
                onClick={() => send(i, { ...rec, satType: ((rec.satType + 1) % 4 + 4) % 4 })}
              >
                <SatIcon t={rec.satType} />
                <span>{SAT_TYPE_SHORT[rec.satType]}</span>
              </button>
            </div>
          ),
          <div class="cell" style={cell(isDrive ? 3 : 2)}>
            {'reverse' in rec ? (
              <button
                type="button"
                class={`btn shape dir ${rec.reverse ? 'is-on' : ''}`}
                aria-label={`Step ${i + 1} direction`}
                title={locked ? 'Controlled by group leader' : `Grain direction: ${rec.reverse ? 'REVERSE' : 'FORWARD'} (click to toggle)`}
                disabled={locked}
                onClick={() => send(i, { ...rec, reverse: !rec.reverse })}
              >
                {rec.reverse ? 'REV' : 'FWD'}
              </button>
            ) : (
              <button
                type="button"
                class="btn shape"
                aria-label={`Step ${i + 1} waveform`}
                title={locked ? 'Controlled by group leader' : `Waveform: ${WAVEFORM_SHORT[rec.waveform] ?? ''} (click to cycle)`}
                disabled={locked}
                onClick={() => send(i, { ...rec, waveform: (((rec.waveform + 1) % STEP_WAVEFORM_COUNT) + STEP_WAVEFORM_COUNT) % STEP_WAVEFORM_COUNT })}
              >
                <WaveIcon w={rec.waveform} />
              </button>
            )}
          </div>,
          <div class="cell fader-cell" style={cell(faderRow)}>
            <Fader
              label={`Step ${i + 1} ${p.valueName}`}
              step={p.faderStep}
              value={value}
              disabled={locked || tools.muted(i)}
              onChange={(v) => tools.editValue(p.row, i, v)}
            />
          </div>,
          <div class="cell" style={cell(faderRow + 1)}>
            <StepNumber seq={p.seq} instance={inst} step={i} n={n} tip={p.numberTip(i)} label={p.numberTip(i)} />
          </div>,
        ];
      })}
    </div>
  );
}

export const STEP_INDICES = Array.from({ length: STEP_COUNT }, (_, i) => i);
