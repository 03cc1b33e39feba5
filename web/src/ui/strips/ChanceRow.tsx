// The compact row under a strip: each step's chance of playing and, where the
// row has them, its repeats. A click steps through the values.
import { nextProbability, nextRatchet, probabilityText, ratchetText } from '../../lib/chance';
import { columnGroups, type RowKind, type StepOf } from '../../lib/steps';
import { rowSteps } from '../../state/store';
import { useStore, useStoreApi } from '../hooks';

/** `label` adds a heading column in front, for a grid that has one (the resonator's). */
export function ChanceRow<R extends RowKind>(p: { row: R; instance?: number; n: number; label?: string }) {
  const store = useStoreApi();
  const inst = p.instance ?? 0;
  const steps = useStore((s) => rowSteps(s, p.row, inst));
  const groups = columnGroups(steps.map((s) => s.merge));
  const send = (i: number, rec: StepOf<R>) => store.setStep(p.row, inst, i, rec);
  return (
    <div class={`chance-row ${p.label !== undefined ? 'is-labelled' : ''}`} data-row={p.row} role="group" aria-label="Step chance and repeats">
      {p.label !== undefined && <span class="res-row-label" style={{ gridColumn: 1 }}>{p.label}</span>}
      {steps.map((st, i) => {
        // A group plays by its leader's chance: the others show theirs dimmed and cannot change it.
        const locked = groups[i].follower || i >= p.n;
        const rec: StepOf<R> = st;
        return (
          <div class={`chance-cell ${locked ? 'is-locked' : ''}`} style={{ gridColumn: i + (p.label !== undefined ? 2 : 1) }}>
            <button
              type="button"
              class={`btn mini chance ${rec.probability < 1 ? 'is-on' : ''}`}
              aria-label={`Step ${i + 1} probability`}
              title={locked ? 'Controlled by group leader' : `Plays ${probabilityText(rec.probability)} % of the time (click to change)`}
              disabled={locked}
              onClick={() => send(i, { ...rec, probability: nextProbability(rec.probability) })}
            >
              {probabilityText(rec.probability)}
            </button>
            {'ratchet' in rec && (
              <button
                type="button"
                class={`btn mini ratchet ${rec.ratchet > 1 ? 'is-on' : ''}`}
                aria-label={`Step ${i + 1} ratchet`}
                title={locked ? 'Controlled by group leader' : `Shape runs ${rec.ratchet} time(s) within the step (click to change)`}
                disabled={locked}
                onClick={() => send(i, { ...rec, ratchet: nextRatchet(rec.ratchet) })}
              >
                {ratchetText(rec.ratchet)}
              </button>
            )}
          </div>
        );
      })}
    </div>
  );
}
