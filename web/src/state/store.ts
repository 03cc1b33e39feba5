// The page's copy of the native state. Every binding subscribes once, when the
// page starts, and stays subscribed for the life of the page, so any control
// shows the latest native value whenever it appears. Values that arrive from
// the native side are never sent back; user changes update the copy at once
// and are sent, without acknowledgement.
import {
  ENV_COUNT, MODULE_KINDS, STEP_COUNT, TARGET_COUNT, clamp, instanceId, type ModuleKind,
} from '../lib/constants';
import {
  activityWrites, globalModeWrites, isTargetOn, MODE_CLEARS, MODE_WRITES, targetSwitchId, type ModuleMode,
} from '../lib/envelope';
import { PARAMS, PARAM_BY_ID, defaultParamValues, readParamPayload, type ParamValues } from '../lib/params';
import {
  DEFAULT_TARGET_CONFIG, ROWS, TARGET_CONFIG_FIELDS, clampLength, defaultSteps, readLength, readRecordArray,
  type CutoffStep, type DriveStep, type EnvStep, type FreezeStep, type ResStep, type ResonatorStep,
  type RowKind, type StepOf, type TargetConfig,
} from '../lib/steps';
import { applyCatalog, readPresetResult, type Catalog, type PresetRequest, type PresetResult } from '../lib/presets';
import { parseTabOrder, tabOrderToText } from '../lib/taborder';
import { QUALITY_LABELS, readQualityState, type QualityState } from '../lib/quality';
import { DEFAULT_BANK, PATTERN_COUNT, SWITCH_TIMINGS, clampNoteBase, readBankState, sameBank, type BankState } from '../lib/bank';
import {
  DEFAULT_SEQUENCING, normaliseSequencing, readSequencingState, readTriggerState, retriggerSource, sameSequencing, type Sequencing,
} from '../lib/sequencing';
import { SCOPE_STRIPS, emptyStepScopes, mergeStepScope, type ScopeStrip, type StripScope } from '../lib/stepscope';
import type { NativeLink } from './link';

export type SeqKey = 'filter' | 'drive' | 'freeze' | 'resonator' | 'env';
export type TabId = ModuleKind | 'envelope';

export interface StepRows {
  cutoff: CutoffStep[];
  resonance: ResStep[];
  drive: DriveStep[];
  freeze: FreezeStep[];
  resonator: ResonatorStep[];
  env: EnvStep[][];
}
export type { StepOf };

/** A step edit as the page sends it: the step's index and its complete record. */
export type StepUpdate<R extends RowKind> = { step: number } & StepOf<R>;

/** What undo and redo would do next, as the native side last said. */
export interface History { canUndo: boolean; canRedo: boolean; undoName: string; redoName: string }

export interface Levels { inputL: number; inputR: number; outputL: number; outputR: number }
const LEVEL_KEYS = ['inputL', 'inputR', 'outputL', 'outputR'] as const;
export interface Scope { env: number[]; in: number[] }
/** The trigger detector as the master section shows it. */
export interface TriggerLive {
  /** The detector's level in dB (0 and up). */
  level: number;
  /** Triggers fired since the instance started; null until the first reading. */
  count: number | null;
  /** The lamp, lit for a moment after each trigger. */
  lit: boolean;
}

export interface PageState {
  connected: boolean;
  params: ParamValues;
  steps: StepRows;
  lengths: { filter: number; drive: number; freeze: number; resonator: number; env: number[] };
  playheads: { filter: number; drive: number; freeze: number; resonator: number; env: number[] };
  ccNumbers: number[];
  targetConfigs: TargetConfig[][];
  grainMs: number;
  tabOrder: ModuleKind[];
  levels: Levels;
  bpm: number;
  clipLamp: boolean;
  targetValues: number[];
  scopes: Scope[];
  tab: TabId;
  envInstance: number;
  /** Counts step arrays and lengths received from the native side (state pushes). */
  nativeStepRevision: number;
  catalog: Catalog;
  /** The last preset operation result, kept until the preset bar has acted on it. */
  presetResult: PresetResult | null;
  history: History;
  /** The largest window scale the screen has room for, as the native side says. */
  largestScale: number;
  /** What each envelope's follower listens to. */
  followerInputs: FollowerInput[];
  /** Whether the host feeds the plug-in's sidechain input. */
  sidechainRouted: boolean;
  /** The sequencers follow the host's song position; a MIDI note or a hit in a signal restarts them. */
  sequencing: Sequencing;
  /** The trigger detector's level and lamp (live). */
  trigger: TriggerLive;
  /** Whether each envelope steps at its own division rather than the master one. */
  envOwnRates: boolean[];
  /** Each step strip's sound of its last pass (live). */
  stepScopes: Record<ScopeStrip, StripScope>;
  /** Whether each step strip draws that sound behind its faders: the page's own choice, never sent. */
  showSound: Record<ScopeStrip, boolean>;
  /** The instance's Quality (0 Standard .. 3 Extreme) and the latency it adds, in samples. */
  quality: QualityState;
  /** The twelve patterns: which plays, which waits, which the page edits. */
  bank: BankState;
  /** The last failed paste into a pattern, kept until the pattern bar has shown it. */
  bankPasteError: BankPasteError | null;
}

/** A paste into a pattern that the native side refused, with its reason. */
export interface BankPasteError { error: string }

export type FollowerInput = 'main' | 'sidechain';

export type { Sequencing };

export const ROW_EVENTS: Record<RowKind, { state: string; update: string; seq: SeqKey }> = {
  cutoff: { state: 'seqState', update: 'seqStepUpdate', seq: 'filter' },
  resonance: { state: 'resSeqState', update: 'resStepUpdate', seq: 'filter' },
  drive: { state: 'driveSeqState', update: 'driveStepUpdate', seq: 'drive' },
  freeze: { state: 'freezeSeqState', update: 'freezeStepUpdate', seq: 'freeze' },
  resonator: { state: 'resSeqStepState', update: 'resonatorStepUpdate', seq: 'resonator' },
  env: { state: 'envSeqState', update: 'envStepUpdate', seq: 'env' },
};

export const SEQ_EVENTS: Record<SeqKey, { lengthState: string; lengthUpdate: string; playhead: string; field: string; active: string }> = {
  filter: { lengthState: 'seqLengthState', lengthUpdate: 'seqLengthUpdate', playhead: 'seqPlayhead', field: 'currentStep', active: 'seqActive' },
  drive: { lengthState: 'driveSeqLengthState', lengthUpdate: 'driveSeqLengthUpdate', playhead: 'driveSeqPlayhead', field: 'currentStep', active: 'driveSeqActive' },
  freeze: { lengthState: 'freezeSeqLengthState', lengthUpdate: 'freezeSeqLengthUpdate', playhead: 'freezeSeqPlayhead', field: 'step', active: 'freezeSeqActive' },
  resonator: { lengthState: 'resSeqLengthState', lengthUpdate: 'resonatorSeqLengthUpdate', playhead: 'resSeqPlayhead', field: 'step', active: 'resSeqActive' },
  env: { lengthState: 'envSeqLengthState', lengthUpdate: 'envSeqLengthUpdate', playhead: 'envSeqPlayhead', field: 'step', active: 'envSeqActive' },
};

const CLIP_LAMP_MS = 300;
const TRIGGER_LAMP_MS = 120;
/** How long levels held back from a tick that moved a playhead wait at most for the next tick. */
const WAITING_LEVELS_MS = 80;

/**
 * Parts of the state that move with the audio, many times a second. Their
 * views update their own elements when told (`onLive`), outside the render
 * path: a new level or playhead renders no component. The envelopes' target
 * values are live too: only the few controls that show one hear of them
 * (`useStore(..., 'targetValues')`), not every subscriber of the page.
 */
export type LiveKey = 'levels' | 'playheads' | 'scopes' | 'targetValues' | 'trigger' | 'stepScopes';

/** The live events that move a sequencer's playhead. */
const PLAYHEAD_EVENTS = (Object.keys(SEQ_EVENTS) as SeqKey[]).flatMap((seq) =>
  Array.from({ length: seq === 'env' ? ENV_COUNT : 1 }, (_, i) => instanceId(SEQ_EVENTS[seq].playhead, i)));

/**
 * The native side's live events. While audio plays it sends them together as
 * one "liveFrame" per tick, an object that holds, under each event's name, that
 * event's payload, and only the events whose values moved since the last
 * frame (an "audioAnalysis" in it holds only the fields that moved); sent on
 * their own they mean the same.
 */
export const LIVE_EVENTS = [
  'audioAnalysis', 'envTargetValues', 'triggerState', 'stepScope',
  ...PLAYHEAD_EVENTS,
  ...Array.from({ length: ENV_COUNT }, (_, i) => instanceId('envFollowScope', i)),
];

export function initialState(connected: boolean): PageState {
  return {
    connected,
    params: defaultParamValues(),
    steps: {
      cutoff: defaultSteps(ROWS.cutoff),
      resonance: defaultSteps(ROWS.resonance),
      drive: defaultSteps(ROWS.drive),
      freeze: defaultSteps(ROWS.freeze),
      resonator: defaultSteps(ROWS.resonator),
      env: Array.from({ length: ENV_COUNT }, () => defaultSteps(ROWS.env)),
    },
    lengths: { filter: 16, drive: 16, freeze: 16, resonator: 16, env: [16, 16, 16] },
    playheads: { filter: 0, drive: 0, freeze: -1, resonator: -1, env: [-1, -1, -1] },
    ccNumbers: Array.from({ length: ENV_COUNT }, (_, i) => 74 + i),
    targetConfigs: Array.from({ length: ENV_COUNT }, () =>
      Array.from({ length: TARGET_COUNT }, () => ({ ...DEFAULT_TARGET_CONFIG }))),
    grainMs: 100,
    tabOrder: [...MODULE_KINDS],
    levels: { inputL: 0, inputR: 0, outputL: 0, outputR: 0 },
    bpm: 120,
    clipLamp: false,
    targetValues: Array(TARGET_COUNT).fill(0),
    scopes: Array.from({ length: ENV_COUNT }, () => ({ env: [], in: [] })),
    tab: 'filter',
    envInstance: 0,
    nativeStepRevision: 0,
    catalog: { presets: [], currentPresetId: '', dirty: false },
    presetResult: null,
    history: { canUndo: false, canRedo: false, undoName: '', redoName: '' },
    largestScale: 1,
    followerInputs: Array.from({ length: ENV_COUNT }, (): FollowerInput => 'main'),
    sidechainRouted: false,
    sequencing: DEFAULT_SEQUENCING,
    trigger: { level: 0, count: null, lit: false },
    envOwnRates: Array(ENV_COUNT).fill(false),
    stepScopes: emptyStepScopes(),
    showSound: Object.fromEntries(SCOPE_STRIPS.map((s) => [s, true])) as Record<ScopeStrip, boolean>,
    quality: { quality: 0, latency: 0 },
    bank: DEFAULT_BANK,
    bankPasteError: null,
  };
}

const isObj = (p: unknown): p is Record<string, unknown> => p !== null && typeof p === 'object' && !Array.isArray(p);
const num = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const isPatternIndex = (i: number) => Number.isInteger(i) && i >= 0 && i < PATTERN_COUNT;
const replaceAt = <T>(arr: readonly T[], i: number, v: T): T[] => arr.map((x, k) => (k === i ? v : x));

export class PageStore {
  private state: PageState;
  private listeners = new Set<() => void>();
  private liveListeners = new Map<LiveKey, Set<() => void>>();
  private unlisten: (() => void)[] = [];
  private clipTimer: ReturnType<typeof setTimeout> | undefined;
  private triggerLampTimer: ReturnType<typeof setTimeout> | undefined;
  /** Open `batch` calls; changes made inside one tell the subscribers once, at its end. */
  private batchDepth = 0;
  private changedInBatch = false;
  private liveHandlers = new Map<string, (p: unknown) => void>();

  constructor(private readonly link: NativeLink) {
    this.state = initialState(link.connected);
  }

  get(): PageState {
    return this.state;
  }

  subscribe(fn: () => void): () => void {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  }

  private set(next: Partial<PageState>) {
    this.state = { ...this.state, ...next };
    if (this.batchDepth > 0) {
      this.changedInBatch = true;
      return;
    }
    for (const fn of [...this.listeners]) fn();
  }

  /** Runs `fn`; the subscribers hear once, afterwards, of everything it changed. */
  private batch(fn: () => void) {
    this.batchDepth++;
    try {
      fn();
    } finally {
      this.batchDepth--;
      if (this.batchDepth === 0 && this.changedInBatch) {
        this.changedInBatch = false;
        for (const f of [...this.listeners]) f();
      }
    }
  }

  /**
   * Calls `fn` whenever one of the live parts changes; nothing else hears of
   * those changes (`get()` has them). Returns a function that stops the calls.
   */
  onLive(key: LiveKey, fn: () => void): () => void {
    let set = this.liveListeners.get(key);
    if (!set) this.liveListeners.set(key, (set = new Set()));
    set.add(fn);
    return () => set!.delete(fn);
  }

  private setLive<K extends LiveKey>(key: K, value: PageState[K]) {
    this.state = { ...this.state, [key]: value };
    for (const fn of [...(this.liveListeners.get(key) ?? [])]) fn();
  }

  private emit(name: string, payload: unknown) {
    if (this.link.connected) this.link.emit(name, payload);
  }

  // ---- undo steps -----------------------------------------------------------
  // The native side keeps the history; the page only says which of its events
  // belong together: everything sent while a pointer is held (a drag), and
  // everything one tool action sends.

  private openGroups = 0;
  private pointerHeld = false;
  private pointerGroupOpen = false;

  /** A user edit: sent inside the drag's group when a pointer is held. */
  private emitEdit(name: string, payload: unknown) {
    if (this.pointerHeld && !this.pointerGroupOpen) {
      this.pointerGroupOpen = true;
      this.beginEdit();
    }
    this.emit(name, payload);
  }

  /** Opens an undo step; the native side names it after its first change unless a name is given. */
  beginEdit(name?: string) {
    this.openGroups++;
    this.emit('editGroupUpdate', name ? { open: true, name } : { open: true });
  }

  endEdit() {
    if (this.openGroups === 0) return;
    this.openGroups--;
    this.emit('editGroupUpdate', { open: false });
  }

  /** Runs `fn`, whose edits become one undo step called `name`. */
  edit(name: string | undefined, fn: () => void) {
    this.beginEdit(name);
    try {
      fn();
    } finally {
      this.endEdit();
    }
  }

  pointerDown() {
    this.pointerHeld = true;
  }

  pointerUp() {
    this.pointerHeld = false;
    if (this.pointerGroupOpen) {
      this.pointerGroupOpen = false;
      this.endEdit();
    }
  }

  // ---- clipboard --------------------------------------------------------------
  // Inside the plug-in the web view has no clipboard of its own that other
  // instances and programs share, so the native side reads and writes the
  // system's. A standalone page keeps what it copied to itself.

  private clipboardWaiters: ((text: string) => void)[] = [];
  private ownClipboard = '';

  copyText(text: string) {
    this.ownClipboard = text;
    this.emit('clipboardUpdate', { text });
  }

  readClipboard(): Promise<string> {
    if (!this.link.connected) return Promise.resolve(this.ownClipboard);
    return new Promise((resolve) => {
      this.clipboardWaiters.push(resolve);
      this.emit('clipboardRequest', {});
    });
  }

  undo() {
    this.pointerUp();
    this.emit('undoRequest', {});
  }

  redo() {
    this.pointerUp();
    this.emit('redoRequest', {});
  }

  // ---- native to page -----------------------------------------------------

  /** Subscribes every binding and announces that no envelope panel is open. */
  start() {
    const on = (name: string, fn: (p: unknown) => void) => {
      this.unlisten.push(this.link.listen(name, fn));
      if (LIVE_EVENTS.includes(name)) this.liveHandlers.set(name, fn);
    };

    for (const def of PARAMS) {
      on(def.id, (p) => {
        const v = readParamPayload(def.kind, p);
        if (v !== undefined && this.state.params[def.id] !== v) this.set({ params: { ...this.state.params, [def.id]: v } });
      });
    }

    for (const row of Object.keys(ROW_EVENTS) as RowKind[]) this.listenToRow(row, on);

    for (const seq of Object.keys(SEQ_EVENTS) as SeqKey[]) {
      const ev = SEQ_EVENTS[seq];
      const instances = seq === 'env' ? ENV_COUNT : 1;
      for (let i = 0; i < instances; i++) {
        on(instanceId(ev.lengthState, i), (p) => {
          const n = readLength(p);
          if (n !== undefined) {
            this.set({ lengths: this.withSeq(this.state.lengths, seq, i, n), nativeStepRevision: this.state.nativeStepRevision + 1 });
          }
        });
        on(instanceId(ev.playhead, i), (p) => {
          if (!isObj(p) || !num(p[ev.field])) return;
          const step = Math.trunc(p[ev.field] as number);
          const cur = seq === 'env' ? this.state.playheads.env[i] : this.state.playheads[seq];
          if (cur !== step) this.setLive('playheads', this.withSeq(this.state.playheads, seq, i, step));
        });
      }
    }

    for (let i = 0; i < ENV_COUNT; i++) {
      on(instanceId('envCCNumber', i), (p) => {
        if (!isObj(p) || !num(p.ccNumber)) return;
        this.set({ ccNumbers: replaceAt(this.state.ccNumbers, i, clamp(Math.round(p.ccNumber), 0, 127)) });
      });
      on(instanceId('envTargetConfigState', i), (p) => {
        const arr = readRecordArray<TargetConfig>(p, TARGET_CONFIG_FIELDS, TARGET_COUNT);
        if (arr) this.set({ targetConfigs: replaceAt(this.state.targetConfigs, i, arr) });
      });
      on(instanceId('envFollowerInputState', i), (p) => {
        if (!isObj(p) || typeof p.input !== 'string') return;
        this.set({ followerInputs: replaceAt(this.state.followerInputs, i, p.input === 'sidechain' ? 'sidechain' : 'main') });
      });
      on(instanceId('envOwnRateState', i), (p) => {
        if (!isObj(p) || typeof p.ownRate !== 'boolean' || p.ownRate === this.state.envOwnRates[i]) return;
        this.set({ envOwnRates: replaceAt(this.state.envOwnRates, i, p.ownRate) });
      });
      on(instanceId('envFollowScope', i), (p) => {
        if (!isObj(p) || !Array.isArray(p.env) || !Array.isArray(p.in)) return;
        const toNums = (a: unknown[]) => a.map((v) => (num(v) ? v : 0));
        this.setLive('scopes', replaceAt(this.state.scopes, i, { env: toNums(p.env), in: toNums(p.in) }));
      });
    }

    on('sidechainState', (p) => {
      if (isObj(p) && typeof p.routed === 'boolean') this.set({ sidechainRouted: p.routed });
    });
    on('freezeGrainState', (p) => {
      if (isObj(p) && num(p.ms)) this.set({ grainMs: clamp(p.ms, 10, 2000) });
    });
    on('tabOrderState', (p) => {
      const order = isObj(p) ? parseTabOrder(p.order) : null;
      if (order) this.set({ tabOrder: order });
    });
    on('presetCatalog', (p) => {
      const next = applyCatalog(this.state.catalog, p);
      if (next !== this.state.catalog) this.set({ catalog: next });
    });
    on('presetOperationResult', (p) => {
      const r = readPresetResult(p);
      if (r) this.set({ presetResult: r });
    });
    on('historyState', (p) => {
      if (!isObj(p)) return;
      const text = (v: unknown) => (typeof v === 'string' ? v : '');
      const history = { canUndo: p.canUndo === true, canRedo: p.canRedo === true, undoName: text(p.undoName), redoName: text(p.redoName) };
      // The buttons follow this object: an unchanged history keeps its identity.
      const changed = (Object.keys(history) as (keyof History)[]).some((k) => history[k] !== this.state.history[k]);
      if (changed) this.set({ history });
    });
    on('sequencingState', (p) => {
      const next = readSequencingState(p);
      if (next && !sameSequencing(next, this.state.sequencing)) this.showSequencing(next);
    });
    on('qualityState', (p) => {
      const q = readQualityState(p);
      if (q && (q.quality !== this.state.quality.quality || q.latency !== this.state.quality.latency)) this.set({ quality: q });
    });
    on('patternBankState', (p) => {
      const bank = readBankState(p);
      // The bar follows this object: an unchanged bank keeps its identity.
      if (bank && !sameBank(bank, this.state.bank)) this.set({ bank });
    });
    on('patternPasteResult', (p) => {
      if (!isObj(p) || p.ok !== false) return;
      const error = typeof p.error === 'string' && p.error.trim() ? p.error.trim() : 'The pattern could not be pasted.';
      this.set({ bankPasteError: { error } });
    });
    on('uiScaleRangeState', (p) => {
      if (isObj(p) && num(p.largest)) this.set({ largestScale: clamp(p.largest, 1, 1.5) });
    });
    on('clipboardState', (p) => {
      const text = isObj(p) && typeof p.text === 'string' ? p.text : '';
      for (const answer of this.clipboardWaiters.splice(0)) answer(text);
    });
    on('audioAnalysis', (p) => this.receiveAnalysis(p));
    // One tick's live events in one message: the views hear of its changes once.
    on('liveFrame', (p) => {
      if (!isObj(p)) return;
      // The meters sit at the top of the page, the step strips far below: moved on the same tick, the
      // web engine repaints (and first clears) the whole rectangle around both. On a tick that moves
      // something in the strips (a playhead, the sound behind the steps) the meters wait for the next
      // tick, so each repaint stays small.
      const movesStrips = 'stepScope' in p || PLAYHEAD_EVENTS.some((name) => name in p);
      this.batch(() => {
        if (!movesStrips) this.showWaitingLevels();
        for (const [name, payload] of Object.entries(p)) {
          if (name === 'audioAnalysis' && movesStrips) this.receiveAnalysis(this.holdLevels(payload));
          else if (name === 'triggerState' && movesStrips) this.receiveTrigger(payload, true);
          else this.liveHandlers.get(name)?.(payload);
        }
      });
    });
    on('triggerState', (p) => this.receiveTrigger(p));
    on('stepScope', (p) => {
      const next = mergeStepScope(this.state.stepScopes, p);
      if (next !== this.state.stepScopes) this.setLive('stepScopes', next);
    });
    on('envTargetValues', (p) => {
      const values = Array.isArray(p) ? p : isObj(p) ? p.values : undefined;
      if (Array.isArray(values) && values.length === TARGET_COUNT && values.every(num)
          && values.some((v, t) => v !== this.state.targetValues[t])) {
        this.setLive('targetValues', values as number[]);
      }
    });

    this.emit('envUiInstance', { index: -1 });
  }

  dispose() {
    for (const off of this.unlisten.splice(0)) off();
    if (this.clipTimer) clearTimeout(this.clipTimer);
    if (this.waitingTimer) clearTimeout(this.waitingTimer);
    if (this.triggerLampTimer) clearTimeout(this.triggerLampTimer);
  }

  private withSeq<T extends { env: number[] }>(obj: T, seq: SeqKey, i: number, v: number): T {
    return seq === 'env' ? { ...obj, env: replaceAt(obj.env, i, v) } : { ...obj, [seq]: v };
  }

  private listenToRow<R extends RowKind>(row: R, on: (name: string, fn: (p: unknown) => void) => void) {
    const instances = row === 'env' ? ENV_COUNT : 1;
    for (let i = 0; i < instances; i++) {
      on(instanceId(ROW_EVENTS[row].state, i), (p) => {
        const arr = readRecordArray<StepOf<R>>(p, ROWS[row].fields, STEP_COUNT);
        if (arr) this.set({ steps: withRow(this.state.steps, row, i, arr), nativeStepRevision: this.state.nativeStepRevision + 1 });
      });
    }
  }

  /** Levels a frame brought while a playhead moved: shown with the next frame, or after a pause. */
  private waitingLevels: Partial<Levels> | undefined;
  /** The trigger detector's level, held back like the meters': it sits in the master section, far from the strips. */
  private waitingTriggerLevel: number | undefined;
  private waitingTimer: ReturnType<typeof setTimeout> | undefined;

  private showWaitingLevels() {
    if (this.waitingTimer) clearTimeout(this.waitingTimer);
    this.waitingTimer = undefined;
    const waiting = this.waitingLevels;
    this.waitingLevels = undefined;
    if (waiting) this.receiveAnalysis(waiting);
    const triggerLevel = this.waitingTriggerLevel;
    this.waitingTriggerLevel = undefined;
    if (triggerLevel !== undefined) this.receiveTrigger({ level: triggerLevel });
  }

  /** No next frame comes once nothing moves: what waits shows after one tick's time anyway. */
  private showWaitingSoon() {
    if (!this.waitingTimer) this.waitingTimer = setTimeout(() => this.batch(() => this.showWaitingLevels()), WAITING_LEVELS_MS);
  }

  /** Keeps an analysis's levels back for the next frame and returns the rest of it. */
  private holdLevels(p: unknown): unknown {
    if (!isObj(p)) return p;
    const waiting: Partial<Levels> = { ...this.waitingLevels };
    const rest: Record<string, unknown> = {};
    for (const [k, v] of Object.entries(p)) {
      if ((LEVEL_KEYS as readonly string[]).includes(k)) {
        if (num(v)) waiting[k as keyof Levels] = v;
      } else rest[k] = v;
    }
    this.waitingLevels = waiting;
    this.showWaitingSoon();
    return rest;
  }

  /**
   * A reading of the trigger detector. A new count lights the lamp for a
   * moment, unless it is the first count the page hears of (the triggers of
   * before the page opened). `holdLevel` keeps the level for the next frame.
   */
  private receiveTrigger(p: unknown, holdLevel = false) {
    const r = readTriggerState(p);
    if (!r) return;
    const cur = this.state.trigger;
    let next = cur;
    if (r.count !== undefined && r.count !== cur.count) {
      const fired = cur.count !== null;
      next = { ...next, count: r.count, lit: next.lit || fired };
      if (fired) {
        if (this.triggerLampTimer) clearTimeout(this.triggerLampTimer);
        this.triggerLampTimer = setTimeout(() => {
          this.triggerLampTimer = undefined;
          this.setLive('trigger', { ...this.state.trigger, lit: false });
        }, TRIGGER_LAMP_MS);
      }
    }
    if (r.level !== undefined) {
      if (holdLevel) {
        this.waitingTriggerLevel = r.level;
        this.showWaitingSoon();
      } else if (r.level !== next.level) next = { ...next, level: r.level };
    }
    if (next !== cur) this.setLive('trigger', next);
  }

  private receiveAnalysis(p: unknown) {
    if (!isObj(p)) return;
    // Unchanged parts keep their identity, so a quiet tick renders nothing.
    const levels = { ...this.state.levels };
    let levelsChanged = false;
    for (const k of LEVEL_KEYS) {
      if (num(p[k]) && p[k] !== levels[k]) {
        levels[k] = p[k] as number;
        levelsChanged = true;
      }
    }
    if (levelsChanged) this.setLive('levels', levels);
    const next: Partial<PageState> = {};
    if (num(p.bpm) && p.bpm !== this.state.bpm) next.bpm = p.bpm;
    if (p.driveClipping === true) {
      next.clipLamp = true;
      if (this.clipTimer) clearTimeout(this.clipTimer);
      this.clipTimer = setTimeout(() => {
        this.clipTimer = undefined;
        this.set({ clipLamp: false });
      }, CLIP_LAMP_MS);
    }
    if (Object.keys(next).length > 0) this.set(next);
  }

  // ---- page to native -----------------------------------------------------

  /** A user change of a parameter: shown at once and sent. */
  setParam(id: string, value: number | boolean) {
    const def = PARAM_BY_ID.get(id);
    if (!def) return;
    const v = def.kind === 'switch' ? Boolean(value) : def.kind === 'index' ? Math.round(Number(value)) : Number(value);
    const cascades = id.startsWith('envExternalOut') || id.startsWith('envTarget');
    if (cascades) this.beginEdit();
    this.set({ params: { ...this.state.params, [id]: v } });
    this.emitEdit(id, { value: v });
    if (cascades) {
      this.syncActivity();
      this.endEdit();
    }
  }

  /** Keeps every envelope running exactly while it has a use. */
  private syncActivity() {
    for (const [id, v] of activityWrites(this.state.params)) this.setParam(id, v);
  }

  /** Flips a target switch; switching it on puts the target's module into global mode. */
  setTarget(instance: number, target: number, on: boolean) {
    this.edit(undefined, () => {
      this.setParam(targetSwitchId(instance, target), on);
      if (on) for (const [id, v] of globalModeWrites(target)) this.setParam(id, v);
    });
  }

  /** Switches the targets off in every instance that has them on. */
  clearTargets(targets: readonly number[]) {
    for (const t of targets) {
      for (let i = 0; i < ENV_COUNT; i++) if (isTargetOn(this.state.params, i, t)) this.setParam(targetSwitchId(i, t), false);
    }
  }

  setModuleMode(module: ModuleKind, mode: ModuleMode) {
    this.edit(undefined, () => {
      for (const [id, v] of MODE_WRITES[module][mode]) this.setParam(id, v);
      this.clearTargets(MODE_CLEARS[module][mode]);
    });
  }

  setStep<R extends RowKind>(row: R, instance: number, index: number, step: StepOf<R>) {
    if (index < 0 || index >= STEP_COUNT) return;
    const steps = withRow(this.state.steps, row, instance, replaceAt(rowSteps(this.state, row, instance), index, step));
    this.set({ steps });
    const update: StepUpdate<R> = { step: index, ...step };
    this.emitEdit(instanceId(ROW_EVENTS[row].update, instance), update);
  }

  setLength(seq: SeqKey, instance: number, length: number) {
    const n = clampLength(length);
    this.set({ lengths: this.withSeq(this.state.lengths, seq, instance, n) });
    this.emitEdit(instanceId(SEQ_EVENTS[seq].lengthUpdate, instance), { length: n });
  }

  setGrainMs(ms: number) {
    const v = clamp(Math.round(ms), 10, 2000);
    this.set({ grainMs: v });
    this.emitEdit('freezeGrainUpdate', { ms: v });
  }

  setTabOrder(order: ModuleKind[]) {
    this.set({ tabOrder: order });
    this.emitEdit('tabOrderUpdate', { order: tabOrderToText(order) });
  }

  /**
   * Changes the song-position lock, the trigger source or threshold, or the
   * swing; they all travel together, the note retrigger following the source.
   * The note retrigger on its own switches the MIDI source on or off.
   */
  setSequencing(patch: Partial<Sequencing>) {
    const cur = this.state.sequencing;
    const trigger = patch.trigger ?? (patch.noteRetrigger === undefined ? cur.trigger : retriggerSource(cur.trigger, patch.noteRetrigger));
    const next = normaliseSequencing({ ...cur, ...patch, trigger });
    this.showSequencing(next);
    this.emitEdit('sequencingUpdate', next);
  }

  /**
   * A new source starts the lamp afresh: the count it first reports may hold
   * triggers of another source, which the lamp did not show.
   */
  private showSequencing(next: Sequencing) {
    if (next.trigger !== this.state.sequencing.trigger && this.state.trigger.count !== null) {
      if (this.triggerLampTimer) clearTimeout(this.triggerLampTimer);
      this.triggerLampTimer = undefined;
      this.setLive('trigger', { ...this.state.trigger, count: null, lit: false });
    }
    this.set({ sequencing: next });
  }

  /** The Quality belongs to the instance, not to the preset: no undo step, no modified preset. */
  setQuality(quality: number) {
    const q = clamp(Math.round(quality), 0, QUALITY_LABELS.length - 1);
    this.set({ quality: { ...this.state.quality, quality: q } });
    this.emit('qualityUpdate', { quality: q });
  }

  // ---- the twelve patterns ----------------------------------------------------
  // Choosing, copying, pasting and clearing are requests: the native side
  // decides what happens (a choice may wait for the next step or bar) and says
  // so in its next "patternBankState". The switch timing and the notes are
  // settings like any other: shown at once and sent.

  /** Plays pattern `index`, at the moment the switch timing says. */
  selectPattern(index: number) {
    if (isPatternIndex(index)) this.emit('patternSelectRequest', { index });
  }

  /** Edits whichever pattern plays, or pattern `index` while any other may play. */
  editPattern(target: { follow: true } | { follow: false; index: number }) {
    if (target.follow) this.emit('patternEditRequest', { follow: true });
    else if (isPatternIndex(target.index)) this.emit('patternEditRequest', { follow: false, index: target.index });
  }

  copyPattern(index: number) {
    if (isPatternIndex(index)) this.emit('patternCopyRequest', { index });
  }

  pastePattern(index: number) {
    if (!isPatternIndex(index)) return;
    if (this.state.bankPasteError) this.set({ bankPasteError: null });
    this.emit('patternPasteRequest', { index });
  }

  /** Makes pattern `index` a copy of pattern 1. */
  clearPattern(index: number) {
    if (isPatternIndex(index)) this.emit('patternClearRequest', { index });
  }

  setPatternTiming(timing: number) {
    const t = Math.round(timing);
    if (t < 0 || t >= SWITCH_TIMINGS.length) return;
    this.set({ bank: { ...this.state.bank, timing: t } });
    this.emit('patternTimingUpdate', { timing: t });
  }

  setPatternNoteBase(noteBase: number) {
    const n = clampNoteBase(noteBase);
    this.set({ bank: { ...this.state.bank, noteBase: n } });
    this.emit('patternNoteBaseUpdate', { noteBase: n });
  }

  /** Called by the pattern bar once it has shown a failed paste. */
  forgetBankPasteError(e: BankPasteError) {
    if (this.state.bankPasteError === e) this.set({ bankPasteError: null });
  }

  requestScale(scale: number) {
    this.emit('uiScaleUpdate', { scale });
  }

  /** Tells the native side how many screen pixels the web view draws per page pixel. */
  reportDisplayScale(devicePixelRatio: number) {
    if (num(devicePixelRatio) && devicePixelRatio > 0) this.emit('displayScaleUpdate', { devicePixelRatio });
  }

  /** Replaces one target's settings of an instance and sends them complete. */
  setTargetConfig(instance: number, index: number, cfg: TargetConfig) {
    if (index < 0 || index >= TARGET_COUNT) return;
    const configs = replaceAt(this.state.targetConfigs, instance, replaceAt(this.state.targetConfigs[instance], index, cfg));
    this.set({ targetConfigs: configs });
    this.emitEdit(instanceId('envTargetConfigUpdate', instance), { index, depth: cfg.depth, invert: cfg.invert, min: cfg.min, max: cfg.max });
  }

  setCCNumber(instance: number, cc: number) {
    const v = clamp(Math.round(cc), 0, 127);
    this.set({ ccNumbers: replaceAt(this.state.ccNumbers, instance, v) });
    this.emitEdit(instanceId('envCCNumberUpdate', instance), { ccNumber: v });
  }

  setFollowerInput(instance: number, input: FollowerInput) {
    this.set({ followerInputs: replaceAt(this.state.followerInputs, instance, input) });
    this.emitEdit(instanceId('envFollowerInputUpdate', instance), { input });
  }

  /** Lets an envelope step at its own division (its envTimeDivision) or at the master one. */
  setEnvOwnRate(instance: number, ownRate: boolean) {
    if (instance < 0 || instance >= ENV_COUNT) return;
    this.set({ envOwnRates: replaceAt(this.state.envOwnRates, instance, ownRate) });
    this.emitEdit(instanceId('envOwnRateUpdate', instance), { ownRate });
  }

  /** Shows or hides the sound behind a strip's steps; the page's own choice, nothing is sent. */
  setShowSound(strip: ScopeStrip, on: boolean) {
    if (this.state.showSound[strip] === on) return;
    this.set({ showSound: { ...this.state.showSound, [strip]: on } });
  }

  mapLearn(instance: number) {
    this.emit(instanceId('envMapLearn', instance), {});
  }

  private presetListRequested = false;

  /** Asks once for the catalogue, in case the state push arrived before the page listened. */
  requestPresetListOnce() {
    if (this.presetListRequested) return;
    this.presetListRequested = true;
    this.emit('presetListRequest', {});
  }

  /** Sends a preset request; the previous operation result is forgotten first. */
  sendPresetRequest(req: PresetRequest) {
    if (this.state.presetResult) this.set({ presetResult: null });
    this.emit(req.name, req.payload);
  }

  /** Called by the preset bar once it has acted on a result. */
  forgetPresetResult(r: PresetResult) {
    if (this.state.presetResult === r) this.set({ presetResult: null });
  }

  exportMidi(instance: number) {
    this.emit(instanceId('envExportMidi', instance), {});
  }

  selectTab(tab: TabId) {
    if (tab === this.state.tab) return;
    this.set({ tab });
    this.emit('envUiInstance', { index: tab === 'envelope' ? this.state.envInstance : -1 });
  }

  /** Opens the envelope tab at an instance. */
  openEnvelope(instance: number) {
    const changed = this.state.tab !== 'envelope' || this.state.envInstance !== instance;
    if (this.state.envInstance !== instance) this.setLive('scopes', replaceAt(this.state.scopes, instance, { env: [], in: [] }));
    this.set({ tab: 'envelope', envInstance: instance });
    if (changed) this.emit('envUiInstance', { index: instance });
  }

  selectEnvInstance(instance: number) {
    if (instance === this.state.envInstance) return;
    // The newly shown instance's trace starts afresh.
    this.setLive('scopes', replaceAt(this.state.scopes, instance, { env: [], in: [] }));
    this.set({ envInstance: instance });
    if (this.state.tab === 'envelope') this.emit('envUiInstance', { index: instance });
  }
}

// The step rows keep the envelope's three instances in one more array, so
// TypeScript cannot follow a row kind to its array here: these two are the
// only places that turn one into the other.
export function rowSteps<R extends RowKind>(s: PageState, row: R, instance = 0): StepOf<R>[] {
  return (row === 'env' ? s.steps.env[instance] : s.steps[row as Exclude<RowKind, 'env'>]) as StepOf<R>[];
}

function withRow<R extends RowKind>(steps: StepRows, row: R, instance: number, arr: StepOf<R>[]): StepRows {
  return row === 'env' ? { ...steps, env: replaceAt(steps.env, instance, arr as EnvStep[]) } : { ...steps, [row]: arr };
}

export function seqLength(s: PageState, seq: SeqKey, instance = 0): number {
  return seq === 'env' ? s.lengths.env[instance] : s.lengths[seq];
}

export function seqPlayhead(s: PageState, seq: SeqKey, instance = 0): number {
  return seq === 'env' ? s.playheads.env[instance] : s.playheads[seq];
}
