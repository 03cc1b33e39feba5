// Strip-local state: randomiser level and the Euclidean mode with the values
// it remembers. It lives as long as the strip is shown.
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { euclidPattern, initialBeats, stepBeats, stepRotation } from '../../lib/euclid';
import type { RandomLevel } from '../../lib/random';
import type { ChanceLevel } from '../../lib/chance';
import {
  isMuted, patternWrites, placeStep, randomWrites, rememberValues, resetWrites, restoreWrites,
  type EuclidState, type StepWrite,
} from '../../lib/stripops';
import { withStepValue, type RowKind, type StepOf } from '../../lib/steps';
import { STEP_COUNT } from '../../lib/constants';
import {
  invertSteps, patternToText, readPattern, reverseSteps, rotateSteps, takePattern, type PatternKind,
} from '../../lib/patterns';
import { rowSteps, seqLength, type SeqKey } from '../../state/store';
import { useStore, useStoreApi } from '../hooks';

export interface StripTools {
  n: number;
  level: RandomLevel;
  setLevel(l: RandomLevel): void;
  /** Whether the randomiser draws the steps' chance and repeats as well. */
  chance: ChanceLevel;
  setChance(c: ChanceLevel): void;
  euclid: boolean;
  beats: number;
  rotation: number;
  pattern: boolean[];
  toggleEuclid(): void;
  changeBeats(delta: number): void;
  changeRotation(delta: number): void;
  muted(i: number): boolean;
  /** Value the fader shows for a step. */
  shownValue(row: RowKind, i: number, actual: number): number;
  editValue(row: RowKind, i: number, v: number): void;
  randomise(): void;
  reset(): void;
  copy(): void;
  paste(): void;
  rotate(by: 1 | -1): void;
  reverse(): void;
  invert(): void;
  /** What the last copy or paste did, for a moment. */
  note: string;
}

/** A strip's name in undo steps ("Randomise Cutoff"). */
export function stripName(seq: SeqKey, instance: number): string {
  const names: Record<SeqKey, string> = { filter: 'Cutoff', drive: 'Drive', freeze: 'Freeze', resonator: 'Resonator', env: `Envelope ${instance + 1}` };
  return names[seq];
}

export function useStripTools(rows: readonly RowKind[], seq: SeqKey, instance: number): StripTools {
  const store = useStoreApi();
  const n = useStore((s) => seqLength(s, seq, instance));
  const [level, setLevel] = useState<RandomLevel>('medium');
  const [chance, setChance] = useState<ChanceLevel>('off');
  const [on, setOn] = useState(false);
  const [k, setK] = useState(() => initialBeats(n));
  const [r, setR] = useState(0);
  const remembered = useRef<EuclidState['remembered']>({});
  // The switch as the latest event left it, ahead of the render that shows it: after a push has
  // ended the mode, an effect of a render from before that must not lay the pattern again.
  const active = useRef(false);
  const [note, setNote] = useState('');
  const noteTimer = useRef<ReturnType<typeof setTimeout>>();
  const say = (text: string) => {
    setNote(text);
    clearTimeout(noteTimer.current);
    noteTimer.current = setTimeout(() => setNote(''), 4000);
  };
  useEffect(() => () => clearTimeout(noteTimer.current), []);
  const nativeRev = useStore((s) => s.nativeStepRevision);
  const seenRev = useRef(nativeRev);
  const beats = Math.min(k, n);
  const pattern = useMemo(() => euclidPattern(beats, n, r), [beats, n, r]);
  const euclid: EuclidState = { on, n, pattern, remembered: remembered.current };

  const name = stripName(seq, instance);
  const kind: PatternKind = seq === 'env' ? 'envelope' : seq;
  const current = <R extends RowKind>(row: R) => rowSteps(store.get(), row, instance);
  const send = <R extends RowKind>(writes: StepWrite<R>[]) => {
    for (const w of writes) store.setStep(w.row, instance, w.index, w.step);
  };

  // While the pattern is on, any change of K, R, the loop length or the switch
  // itself lays the pattern over the active steps again. Step data pushed by
  // the native side (a preset load) replaces what the pattern remembered, so
  // the mode ends then without writing anything back. An effect can run after
  // a push that came since its render: it reads the store's revision, not its
  // render's.
  useEffect(() => {
    const rev = store.get().nativeStepRevision;
    if (seenRev.current !== rev) {
      seenRev.current = rev;
      if (active.current) {
        active.current = false;
        remembered.current = {};
        setOn(false);
        return;
      }
    }
    if (k > n) {
      setK(n);
      return;
    }
    if (on && active.current) store.edit(`Euclid ${name}`, () => { for (const row of rows) send(patternWrites(euclid, row, current(row))); });
  }, [on, k, r, n, nativeRev]);

  /** A paste or a transform writes values of its own: the Euclidean mode ends without restoring. */
  const leaveEuclid = () => {
    active.current = false;
    remembered.current = {};
    setOn(false);
  };
  /** Writes a whole row, step by step, where it differs from what is there. */
  const writeRow = <R extends RowKind>(row: R, next: readonly StepOf<R>[]) => {
    const now = current(row);
    send(next.flatMap((step, index) => (sameStep(step, now[index]) ? [] : [{ row, index, step }])));
  };
  const transform = (label: string, fn: <R extends RowKind>(row: R, steps: StepOf<R>[]) => StepOf<R>[]) => {
    leaveEuclid();
    store.edit(`${label} ${name}`, () => {
      for (const row of rows) writeRow(row, fn(row, current(row)));
    });
  };

  return {
    n,
    level,
    setLevel,
    chance,
    setChance,
    euclid: on,
    beats,
    rotation: r,
    pattern,
    toggleEuclid() {
      if (!on) {
        for (const row of rows) remembered.current[row] = rememberValues(row, current(row));
        active.current = true;
        setOn(true);
      } else {
        store.edit(`Euclid Off ${name}`, () => { for (const row of rows) send(restoreWrites(euclid, row, current(row))); });
        active.current = false;
        setOn(false);
      }
    },
    changeBeats(delta) {
      if (on) setK(stepBeats(beats, delta, n));
    },
    changeRotation(delta) {
      if (on) setR((cur) => stepRotation(cur, delta, n));
    },
    muted: (i) => isMuted(euclid, i),
    shownValue(row, i, actual) {
      if (!on) return actual;
      if (isMuted(euclid, i)) return 0;
      return remembered.current[row]?.[i] ?? actual;
    },
    editValue(row, i, v) {
      send([placeStep(euclid, row, i, withStepValue(row, current(row)[i], v))]);
    },
    randomise() {
      store.edit(`Randomise ${name}`, () => { for (const row of rows) send(randomWrites(euclid, row, current(row), level, Math.random, chance)); });
    },
    note,
    copy() {
      store.copyText(patternToText(takePattern(kind, n, current)));
      say('Pattern copied.');
    },
    paste() {
      void store.readClipboard().then((text) => {
        const read = readPattern(text, kind);
        if ('error' in read) {
          say(`${read.error} Nothing was pasted.`);
          return;
        }
        leaveEuclid();
        store.edit(`Paste ${name}`, () => {
          for (const row of rows) writeRow(row, read.pattern.rows[row] ?? current(row));
          store.setLength(seq, instance, read.pattern.length);
        });
        say('Pattern pasted.');
      });
    },
    rotate(by) {
      transform(by > 0 ? 'Rotate Right' : 'Rotate Left', (_, steps) => rotateSteps(steps, n, by));
    },
    reverse() {
      transform('Reverse', (_, steps) => reverseSteps(steps, n));
    },
    invert() {
      transform('Invert', (row, steps) => invertSteps(row, steps, n));
    },
    reset() {
      store.edit(`Reset ${name}`, () => {
        for (const row of rows) send(resetWrites(euclid, row));
        store.setLength(seq, instance, STEP_COUNT);
      });
    },
  };
}

/** Whether two records of a row hold the same fields, so writing one over the other changes nothing. */
function sameStep<S extends object>(a: S, b: S): boolean {
  return (Object.keys(a) as (keyof S)[]).every((f) => a[f] === b[f]);
}
