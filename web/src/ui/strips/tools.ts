// Strip-local state: randomiser level and the Euclidean mode with the values
// it remembers. It lives as long as the strip is shown.
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { STEP_COUNT } from '../../lib/constants';
import { euclidPattern, initialBeats, stepBeats, stepRotation } from '../../lib/euclid';
import {
  randomCutoff, randomDrive, randomEnv, randomFreeze, randomResonance, randomResonator, type RandomLevel, type Rng,
} from '../../lib/random';
import { ROWS, type RowKind } from '../../lib/steps';
import { rowSteps, seqLength, type SeqKey } from '../../state/store';
import { useStore, useStoreApi } from '../hooks';

type AnyRec = Record<string, number | boolean>;

const RANDOMISERS: Record<RowKind, (rng: Rng, steps: never[], n: number, level: RandomLevel) => unknown[]> = {
  cutoff: randomCutoff as never,
  resonance: randomResonance as never,
  drive: randomDrive as never,
  freeze: randomFreeze as never,
  resonator: randomResonator as never,
  env: randomEnv as never,
};

export interface StripTools {
  n: number;
  level: RandomLevel;
  setLevel(l: RandomLevel): void;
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
}

export function useStripTools(rows: readonly RowKind[], seq: SeqKey, instance: number): StripTools {
  const store = useStoreApi();
  const n = useStore((s) => seqLength(s, seq, instance));
  const [level, setLevel] = useState<RandomLevel>('medium');
  const [euclid, setEuclid] = useState(false);
  const [k, setK] = useState(() => initialBeats(n));
  const [r, setR] = useState(0);
  const remembered = useRef<Partial<Record<RowKind, number[]>>>({});
  const beats = Math.min(k, n);
  const pattern = useMemo(() => euclidPattern(beats, n, r), [beats, n, r]);

  const field = (row: RowKind) => ROWS[row].valueField as string;
  const isMuted = (i: number) => euclid && i < n && !pattern[i];

  const send = (row: RowKind, i: number, rec: AnyRec) => store.setStep(row, instance, i, rec as never);
  const current = (row: RowKind) => rowSteps(store.get(), row, instance) as unknown as AnyRec[];

  // While the pattern is on, every active step plays its remembered value
  // where the pattern has a beat and silence elsewhere.
  useEffect(() => {
    if (k > n) {
      setK(n);
      return;
    }
    if (!euclid) return;
    for (const row of rows) {
      const steps = current(row);
      const rem = remembered.current[row] ?? [];
      for (let i = 0; i < n; i++) {
        const v = pattern[i] ? (rem[i] ?? (steps[i][field(row)] as number)) : 0;
        send(row, i, { ...steps[i], [field(row)]: v });
      }
    }
  }, [euclid, k, r, n]);

  /** Stores a user or generated value, silenced on a muted step. */
  const place = (row: RowKind, i: number, rec: AnyRec) => {
    const f = field(row);
    if (euclid) {
      const rem = (remembered.current[row] ??= []);
      rem[i] = rec[f] as number;
      if (isMuted(i)) rec = { ...rec, [f]: 0 };
    }
    send(row, i, rec);
  };

  return {
    n,
    level,
    setLevel,
    euclid,
    beats,
    rotation: r,
    pattern,
    toggleEuclid() {
      if (!euclid) {
        for (const row of rows) remembered.current[row] = current(row).map((s) => s[field(row)] as number);
        setEuclid(true);
      } else {
        for (const row of rows) {
          const steps = current(row);
          const rem = remembered.current[row] ?? [];
          for (let i = 0; i < n; i++) send(row, i, { ...steps[i], [field(row)]: rem[i] ?? steps[i][field(row)] });
        }
        setEuclid(false);
      }
    },
    changeBeats(delta) {
      if (euclid) setK(stepBeats(beats, delta, n));
    },
    changeRotation(delta) {
      if (euclid) setR((cur) => stepRotation(cur, delta, n));
    },
    muted: isMuted,
    shownValue(row, i, actual) {
      if (!euclid) return actual;
      if (isMuted(i)) return 0;
      return remembered.current[row]?.[i] ?? actual;
    },
    editValue(row, i, v) {
      const steps = current(row);
      place(row, i, { ...steps[i], [field(row)]: v });
    },
    randomise() {
      for (const row of rows) {
        const next = RANDOMISERS[row](Math.random, current(row) as never[], n, level) as AnyRec[];
        for (let i = 0; i < n; i++) place(row, i, { ...next[i] });
      }
    },
    reset() {
      for (const row of rows) {
        for (let i = 0; i < STEP_COUNT; i++) place(row, i, { ...(ROWS[row].reset as unknown as AnyRec) });
      }
      store.setLength(seq, instance, STEP_COUNT);
    },
  };
}
