import type { NativeLink } from '@src/state/link';
import { PageStore, initialState } from '@src/state/store';

/** A link that records what the page sends and lets a test deliver native events. */
function fakeLink(connected = true) {
  const listeners = new Map<string, ((p: unknown) => void)[]>();
  // `sent` leaves out the undo-step brackets ("editGroupUpdate"); `all` keeps them.
  const sent: [string, unknown][] = [];
  const all: [string, unknown][] = [];
  const link: NativeLink = {
    connected,
    emit: (name, payload) => {
      all.push([name, payload]);
      if (name !== 'editGroupUpdate') sent.push([name, payload]);
    },
    listen(name, fn) {
      listeners.set(name, [...(listeners.get(name) ?? []), fn]);
      return () => listeners.set(name, (listeners.get(name) ?? []).filter((f) => f !== fn));
    },
  };
  const inject = (name: string, payload: unknown) => listeners.get(name)?.forEach((fn) => fn(payload));
  return { link, sent, all, inject, listeners };
}

function started(connected = true) {
  const f = fakeLink(connected);
  const store = new PageStore(f.link);
  store.start();
  f.sent.length = 0;
  f.all.length = 0;
  return { ...f, store };
}

describe('page store', () => {
  test('announces no open envelope panel on start, and sends nothing standalone', () => {
    const f = fakeLink();
    new PageStore(f.link).start();
    expect(f.sent).toEqual([['envUiInstance', { index: -1 }]]);
    const s = fakeLink(false);
    const store = new PageStore(s.link);
    store.start();
    store.setParam('mix', 0.2);
    expect(s.sent).toEqual([]);
    expect(store.get().params.mix).toBe(0.2);
  });

  test('received values are applied and never sent back, even when envelope state is inconsistent', () => {
    const { store, inject, sent } = started();
    inject('mix', { scaledValue: 0.8 });
    inject('envSeqActive2', { value: true });
    inject('envTargetFilterCutoff', { value: true });
    inject('seqLengthState', { length: 5 });
    inject('tabOrderState', { order: 'freeze,filter,saturation,resonator' });
    expect(sent).toEqual([]);
    expect(store.get().params.mix).toBe(0.8);
    expect(store.get().lengths.filter).toBe(5);
    expect(store.get().tabOrder[0]).toBe('freeze');
  });

  test('the Quality follows the native side and a choice is sent as it is, outside the undo history', () => {
    const { store, inject, sent, all } = started();
    inject('qualityState', { quality: 2, latency: 6 });
    expect(store.get().quality).toEqual({ quality: 2, latency: 6 });
    inject('qualityState', { quality: 9, latency: 6 });
    expect(store.get().quality).toEqual({ quality: 2, latency: 6 });
    expect(sent).toEqual([]);

    store.setQuality(3);
    store.setQuality(7);
    expect(sent).toEqual([['qualityUpdate', { quality: 3 }], ['qualityUpdate', { quality: 3 }]]);
    expect(all.filter(([name]) => name === 'editGroupUpdate')).toEqual([]);
    expect(store.get().quality.quality).toBe(3);
  });

  test('malformed payloads keep the previous value', () => {
    const { store, inject } = started();
    const before = store.get();
    inject('seqState', [{ cutoff: 1, waveform: 0, merge: false }]);
    inject('mix', { value: 0.1 });
    inject('envTargetValues', { values: [1, 2, 3] });
    inject('tabOrderState', { order: 'filter,filter,saturation,resonator' });
    inject('seqPlayhead', { step: 3 });
    expect(store.get()).toBe(before);
  });

  test('audio analysis merges field by field', () => {
    const { store, inject } = started();
    inject('audioAnalysis', { inputL: 0.5, bpm: 98 });
    inject('audioAnalysis', { outputR: 0.25 });
    expect(store.get().levels).toEqual({ inputL: 0.5, inputR: 0, outputL: 0, outputR: 0.25 });
    expect(store.get().bpm).toBe(98);
  });

  test('a live frame applies the events it carries and tells the subscribers once; meters, playheads, target values and traces only their views', () => {
    const { store, inject, sent } = started();
    let renders = 0;
    const live: string[] = [];
    store.subscribe(() => renders++);
    store.onLive('levels', () => live.push('levels'));
    store.onLive('playheads', () => live.push('playheads'));
    store.onLive('scopes', () => live.push('scopes'));
    store.onLive('targetValues', () => live.push('targetValues'));

    inject('liveFrame', {
      audioAnalysis: { outputL: 0.75, bpm: 96 },
      envTargetValues: { values: [0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9] },
      seqPlayhead: { currentStep: 4 },
      envSeqPlayhead3: { step: 9 },
      envFollowScope2: { env: [0.5, 0.25], in: [0, 1] },
    });
    expect(store.get().bpm).toBe(96);
    expect(store.get().targetValues[8]).toBe(0.9);
    expect(store.get().playheads).toMatchObject({ filter: 4, env: [-1, -1, 9] });
    expect(store.get().scopes[1]).toEqual({ env: [0.5, 0.25], in: [0, 1] });
    expect(renders).toBe(1);
    // The levels of a frame that moves a playhead wait for the next frame (see below).
    expect(live).toEqual(['targetValues', 'playheads', 'playheads', 'scopes']);
    inject('liveFrame', { audioAnalysis: { inputR: 0.5 } });
    expect(store.get().levels).toEqual({ inputL: 0, inputR: 0.5, outputL: 0.75, outputR: 0 });

    // Only what moved: a frame with the filter's playhead alone is heard by the playhead views alone.
    renders = 0;
    live.length = 0;
    inject('liveFrame', { seqPlayhead: { currentStep: 5 } });
    expect([renders, live]).toEqual([0, ['playheads']]);
    // New target values reach the controls that show one, not every subscriber of the page.
    live.length = 0;
    inject('liveFrame', { envTargetValues: { values: [0.9, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9] } });
    expect([renders, live, store.get().targetValues[0]]).toEqual([0, ['targetValues'], 0.9]);

    // A frame carries live events only; settings and malformed parts change nothing.
    const before = store.get();
    inject('liveFrame', { mix: { scaledValue: 0.1 }, presetCatalog: { dirty: true }, seqPlayhead: { step: 2 }, envTargetValues: { values: [1] } });
    inject('liveFrame', null);
    inject('liveFrame', [['seqPlayhead', { currentStep: 1 }]]);
    expect(store.get()).toBe(before);
    expect(renders).toBe(0);
    expect(sent).toEqual([]);
  });

  test('levels that come with a moving playhead or the sound behind the steps show with the next frame, or a tick later when none comes', () => {
    vi.useFakeTimers();
    try {
      const { store, inject } = started();
      const levels: number[] = [];
      store.onLive('levels', () => levels.push(store.get().levels.outputL));

      // With the next frame, before that frame's own levels (which are newer).
      inject('liveFrame', { audioAnalysis: { outputL: 0.5, inputL: 0.1 }, seqPlayhead: { currentStep: 1 } });
      inject('liveFrame', { audioAnalysis: { outputL: 0.25, bpm: 100 }, seqPlayhead: { currentStep: 2 } });
      expect([levels, store.get().levels.outputL]).toEqual([[], 0]);
      inject('liveFrame', { audioAnalysis: { outputL: 0.125 } });
      expect(levels).toEqual([0.25, 0.125]);
      expect(store.get().levels).toMatchObject({ inputL: 0.1, outputL: 0.125 });

      // When the transport stops, no frame follows: they show after one tick's time.
      inject('liveFrame', { audioAnalysis: { outputL: 0 }, envSeqPlayhead2: { step: 3 } });
      vi.advanceTimersByTime(79);
      expect(store.get().levels.outputL).toBe(0.125);
      vi.advanceTimersByTime(1);
      expect(store.get().levels.outputL).toBe(0);

      // Levels on their own (no frame) show at once.
      inject('audioAnalysis', { outputL: 0.75 });
      expect(store.get().levels.outputL).toBe(0.75);

      // The sound behind the steps is drawn in the strips too: the levels of its frame wait as well.
      inject('liveFrame', { audioAnalysis: { outputL: 0.5 }, stepScope: { filter: { at: 4, pre: [-30, 30], post: [-10, 12] } } });
      expect(store.get().levels.outputL).toBe(0.75);
      expect(store.get().stepScopes).not.toEqual(initialState(true).stepScopes);
      inject('liveFrame', { audioAnalysis: { inputL: 0.2 } });
      expect(store.get().levels).toMatchObject({ inputL: 0.2, outputL: 0.5 });
    } finally {
      vi.useRealTimers();
    }
  });

  test('the clip lamp lights on a clip report and goes out 300 ms after the last one', () => {
    vi.useFakeTimers();
    try {
      const { store, inject } = started();
      inject('audioAnalysis', { driveClipping: true });
      vi.advanceTimersByTime(200);
      inject('audioAnalysis', { driveClipping: true });
      vi.advanceTimersByTime(200);
      expect(store.get().clipLamp).toBe(true);
      vi.advanceTimersByTime(101);
      expect(store.get().clipLamp).toBe(false);
    } finally {
      vi.useRealTimers();
    }
  });

  test('switching a target on: the switch, the envelope activity, then the module forced to global mode', () => {
    const { store, sent, inject } = started();
    inject('seqActive', { value: true });
    store.setTarget(0, 0, true);
    expect(sent).toEqual([
      ['envTargetFilterCutoff', { value: true }],
      ['envSeqActive', { value: true }],
      ['filterEnabled', { value: true }],
      ['seqActive', { value: false }],
    ]);
    sent.length = 0;
    store.setTarget(0, 0, false);
    expect(sent).toEqual([['envTargetFilterCutoff', { value: false }], ['envSeqActive', { value: false }]]);
  });

  test('the MIDI output alone keeps an envelope running', () => {
    const { store, sent } = started();
    store.setParam('envExternalOut3', true);
    expect(sent).toEqual([['envExternalOut3', { value: true }], ['envSeqActive3', { value: true }]]);
  });

  test('a mode button writes both switches and clears its targets in every envelope', () => {
    const { store, sent, inject } = started();
    inject('envTargetSatDrive', { value: true });
    inject('envTargetSatMix3', { value: true });
    inject('envSeqActive', { value: true });
    inject('envSeqActive3', { value: true });
    inject('envExternalOut3', { value: true });
    store.setModuleMode('saturation', 'seq');
    expect(sent).toEqual([
      ['satEnabled', { value: true }],
      ['driveSeqActive', { value: true }],
      ['envTargetSatDrive', { value: false }],
      ['envSeqActive', { value: false }],
      ['envTargetSatMix3', { value: false }],
    ]);
  });

  test('envUiInstance follows the open tab and the selected instance', () => {
    const { store, sent } = started();
    store.selectEnvInstance(2);
    store.selectTab('envelope');
    store.selectEnvInstance(1);
    store.selectTab('freeze');
    store.selectTab('filter');
    expect(sent).toEqual([
      ['envUiInstance', { index: 2 }],
      ['envUiInstance', { index: 1 }],
      ['envUiInstance', { index: -1 }],
      ['envUiInstance', { index: -1 }],
    ]);
  });

  test('preset messages: catalogue fields, results kept until acted on, one list request', () => {
    const { store, sent, inject } = started();
    inject('presetCatalog', { presets: [{ id: 'factory:init', name: 'Init', source: 'factory' }], currentPresetId: 'factory:init', dirty: false });
    inject('presetCatalog', { dirty: true });
    expect(store.get().catalog).toMatchObject({ currentPresetId: 'factory:init', dirty: true });
    expect(store.get().catalog.presets.map((e) => e.id)).toEqual(['factory:init']);

    inject('presetOperationResult', { operation: 'save', ok: false, presetId: 'user:A', error: '', needsOverwrite: true });
    const r = store.get().presetResult!;
    expect(r.needsOverwrite).toBe(true);
    // A request forgets the stored result before it goes out.
    store.sendPresetRequest({ name: 'presetSave', payload: { name: 'A', overwrite: true } });
    expect(store.get().presetResult).toBeNull();
    inject('presetOperationResult', { operation: 'save', ok: true, presetId: 'user:A', error: '', needsOverwrite: false });
    store.forgetPresetResult(r);
    expect(store.get().presetResult?.ok).toBe(true);

    store.requestPresetListOnce();
    store.requestPresetListOnce();
    expect(sent).toEqual([['presetSave', { name: 'A', overwrite: true }], ['presetListRequest', {}]]);
  });

  test('target settings and CC numbers go out complete, clamped and with the instance suffix', () => {
    const { store, sent } = started();
    store.setTargetConfig(1, 4, { depth: 0.5, invert: true, min: 0.2, max: 0.8 });
    store.setTargetConfig(1, 9, { depth: 0.5, invert: true, min: 0.2, max: 0.8 });
    store.setCCNumber(2, 300);
    store.mapLearn(0);
    store.setFollowerInput(1, 'sidechain');
    expect(sent).toEqual([
      ['envTargetConfigUpdate2', { index: 4, depth: 0.5, invert: true, min: 0.2, max: 0.8 }],
      ['envCCNumberUpdate3', { ccNumber: 127 }],
      ['envMapLearn', {}],
      ['envFollowerInputUpdate2', { input: 'sidechain' }],
    ]);
    expect(store.get().ccNumbers).toEqual([74, 75, 127]);
    expect(store.get().followerInputs).toEqual(['main', 'sidechain', 'main']);
  });

  test('undo steps: a held pointer brackets its edits, tools and cascades bracket theirs, history arrives', () => {
    const { store, all, inject } = started();
    const open = ['editGroupUpdate', { open: true }];
    const close = ['editGroupUpdate', { open: false }];

    store.pointerDown();
    store.pointerUp();
    expect(all).toEqual([]);

    store.pointerDown();
    store.setParam('mix', 0.1);
    store.setStep('cutoff', 0, 2, { cutoff: 0.5, waveform: 0, merge: false });
    store.edit('Randomise Cutoff', () => store.setLength('filter', 0, 4));
    store.pointerUp();
    store.pointerUp();
    expect(all).toEqual([
      open,
      ['mix', { value: 0.1 }],
      ['seqStepUpdate', { step: 2, cutoff: 0.5, waveform: 0, merge: false }],
      ['editGroupUpdate', { open: true, name: 'Randomise Cutoff' }],
      ['seqLengthUpdate', { length: 4 }],
      close,
      close,
    ]);

    // A target switch and what it switches with it are one step.
    all.length = 0;
    store.setTarget(1, 0, true);
    expect(all[0]).toEqual(open);
    expect(all.at(-1)).toEqual(close);
    expect(all.filter(([n]) => n === 'editGroupUpdate')).toHaveLength(4);
    expect(all.filter(([n]) => n !== 'editGroupUpdate').map(([n]) => n)).toContain('envSeqActive2');

    // Undo in the middle of a drag closes the drag's step first.
    all.length = 0;
    store.pointerDown();
    store.setParam('mix', 0.2);
    store.undo();
    store.redo();
    expect(all).toEqual([open, ['mix', { value: 0.2 }], close, ['undoRequest', {}], ['redoRequest', {}]]);

    inject('historyState', { canUndo: true, canRedo: false, undoName: 'Mix', redoName: 7 });
    expect(store.get().history).toEqual({ canUndo: true, canRedo: false, undoName: 'Mix', redoName: '' });
    // The same history said again keeps its object, so the buttons do not render for it.
    const shown = store.get().history;
    inject('historyState', { canUndo: true, canRedo: false, undoName: 'Mix', redoName: '' });
    expect(store.get().history).toBe(shown);
    inject('historyState', { canUndo: true, canRedo: true, undoName: 'Mix', redoName: 'Mix' });
    expect(store.get().history).not.toBe(shown);
  });
});

describe('pattern bank', () => {
  test('requests go out as they are, outside the undo history; the native state decides what plays and is edited', () => {
    const { store, sent, all } = started();
    store.selectPattern(4);
    store.editPattern({ follow: false, index: 7 });
    store.editPattern({ follow: true });
    store.copyPattern(7);
    store.pastePattern(2);
    store.clearPattern(11);
    // Out of range or not an index: nothing goes out.
    for (const i of [-1, 12, 2.5, Number.NaN]) {
      store.selectPattern(i);
      store.editPattern({ follow: false, index: i });
      store.copyPattern(i);
      store.pastePattern(i);
      store.clearPattern(i);
    }
    expect(sent).toEqual([
      ['patternSelectRequest', { index: 4 }],
      ['patternEditRequest', { follow: false, index: 7 }],
      ['patternEditRequest', { follow: true }],
      ['patternCopyRequest', { index: 7 }],
      ['patternPasteRequest', { index: 2 }],
      ['patternClearRequest', { index: 11 }],
    ]);
    expect(all.some(([name]) => name === 'editGroupUpdate')).toBe(false);
    expect(store.get().bank).toMatchObject({ playing: 0, queued: -1, edited: 0, follow: true });
  });

  test('the timing and the notes show at once and are sent, kept in range', () => {
    const { store, sent } = started();
    store.setPatternTiming(1);
    store.setPatternTiming(3);
    store.setPatternNoteBase(48);
    store.setPatternNoteBase(130);
    store.setPatternNoteBase(-12);
    expect(sent).toEqual([
      ['patternTimingUpdate', { timing: 1 }],
      ['patternNoteBaseUpdate', { noteBase: 48 }],
      ['patternNoteBaseUpdate', { noteBase: 116 }],
      ['patternNoteBaseUpdate', { noteBase: 0 }],
    ]);
    expect(store.get().bank).toMatchObject({ timing: 1, noteBase: 0 });
  });

  test('a received state replaces the shown one; the same state again keeps its identity and tells nobody', () => {
    const { store, inject, sent } = started();
    let told = 0;
    store.subscribe(() => told++);
    const state = { playing: 2, queued: 5, edited: 2, follow: true, timing: 1, noteBase: 60, differs: [false, true] };
    inject('patternBankState', state);
    const first = store.get().bank;
    expect(first).toMatchObject({ playing: 2, queued: 5, timing: 1, noteBase: 60 });
    expect(first.differs.filter(Boolean)).toHaveLength(1);
    inject('patternBankState', { ...state });
    inject('patternBankState', 'junk');
    expect(store.get().bank).toBe(first);
    expect(told).toBe(1);
    expect(sent).toEqual([]);
  });

  test('a refused paste is kept until the bar has shown it; a good one and junk leave nothing', () => {
    const { store, inject } = started();
    inject('patternPasteResult', { ok: true, error: '' });
    inject('patternPasteResult', 'junk');
    expect(store.get().bankPasteError).toBeNull();
    inject('patternPasteResult', { ok: false, error: ' Not a pattern. ' });
    const e = store.get().bankPasteError!;
    expect(e).toEqual({ error: 'Not a pattern.' });
    store.forgetBankPasteError({ error: 'Not a pattern.' });
    expect(store.get().bankPasteError).toBe(e);
    store.forgetBankPasteError(e);
    expect(store.get().bankPasteError).toBeNull();
    // A new paste takes an unshown refusal away.
    inject('patternPasteResult', { ok: false, error: 42 });
    expect(store.get().bankPasteError).toEqual({ error: 'The pattern could not be pasted.' });
    store.pastePattern(3);
    expect(store.get().bankPasteError).toBeNull();
  });

  test('standalone, nothing is sent', () => {
    const { store, sent } = started(false);
    store.selectPattern(1);
    store.setPatternTiming(2);
    store.setPatternNoteBase(48);
    expect(sent).toEqual([]);
    expect(store.get().bank).toMatchObject({ playing: 0, timing: 2, noteBase: 48 });
  });
});

describe('sequencing and the trigger', () => {
  const whole = { songLock: false, noteRetrigger: false, trigger: 'off', triggerThreshold: 8.5, swing: 0 };

  test.each([
    ['a complete state', { songLock: true, noteRetrigger: false, trigger: 'main', triggerThreshold: 12.5, swing: 0.3 },
      { songLock: true, noteRetrigger: false, trigger: 'main', triggerThreshold: 12.5, swing: 0.3 }],
    ['an older native side: the note retrigger is the MIDI source, threshold and swing their defaults',
      { songLock: true, noteRetrigger: true }, { ...whole, songLock: true, noteRetrigger: true, trigger: 'midi' }],
    ['an older native side with the retrigger off', { songLock: false, noteRetrigger: false }, whole],
    ['the source wins over a note retrigger that disagrees', { noteRetrigger: true, trigger: 'sidechain' },
      { ...whole, trigger: 'sidechain' }],
    ['an unknown source falls back to the note retrigger', { noteRetrigger: true, trigger: 'osc' }, { ...whole, noteRetrigger: true, trigger: 'midi' }],
    ['out of range values are kept to their ranges', { trigger: 'main', triggerThreshold: 40, swing: 1.5 },
      { ...whole, trigger: 'main', triggerThreshold: 24, swing: 1 }],
    ['values off the grid or unusable', { trigger: 'main', triggerThreshold: 9.3, swing: -1 }, { ...whole, trigger: 'main', triggerThreshold: 9.5 }],
    ['non-numbers read as the defaults', { trigger: 'midi', triggerThreshold: '12', swing: null }, { ...whole, noteRetrigger: true, trigger: 'midi' }],
  ])('sequencingState: %s', (_, payload, want) => {
    const { store, inject, sent } = started();
    inject('sequencingState', payload);
    expect(store.get().sequencing).toEqual(want);
    expect(sent).toEqual([]);
  });

  test('sequencingState: not an object keeps what was shown, the same state again keeps its identity', () => {
    const { store, inject } = started();
    let told = 0;
    store.subscribe(() => told++);
    inject('sequencingState', { songLock: true, trigger: 'main', triggerThreshold: 6, swing: 0.5 });
    const shown = store.get().sequencing;
    inject('sequencingState', { songLock: true, trigger: 'main', triggerThreshold: 6, swing: 0.5 });
    inject('sequencingState', null);
    inject('sequencingState', ['main']);
    expect(store.get().sequencing).toBe(shown);
    expect(told).toBe(1);
  });

  test('sequencingUpdate carries the whole object, its note retrigger following the source, inside a drag\'s undo step', () => {
    const { store, sent, all, inject } = started();
    inject('sequencingState', { songLock: true, trigger: 'main', triggerThreshold: 12, swing: 0.25 });
    store.pointerDown();
    store.setSequencing({ trigger: 'midi' });
    store.setSequencing({ triggerThreshold: 30 });
    store.setSequencing({ swing: 0.6 });
    store.setSequencing({ trigger: 'sidechain', triggerThreshold: 3.2 });
    store.pointerUp();
    expect(sent).toEqual([
      ['sequencingUpdate', { songLock: true, noteRetrigger: true, trigger: 'midi', triggerThreshold: 12, swing: 0.25 }],
      ['sequencingUpdate', { songLock: true, noteRetrigger: true, trigger: 'midi', triggerThreshold: 24, swing: 0.25 }],
      ['sequencingUpdate', { songLock: true, noteRetrigger: true, trigger: 'midi', triggerThreshold: 24, swing: 0.6 }],
      ['sequencingUpdate', { songLock: true, noteRetrigger: false, trigger: 'sidechain', triggerThreshold: 3, swing: 0.6 }],
    ]);
    expect(all[0]).toEqual(['editGroupUpdate', { open: true }]);
    expect(all.at(-1)).toEqual(['editGroupUpdate', { open: false }]);
    expect(store.get().sequencing.trigger).toBe('sidechain');
  });

  test('the note retrigger alone switches the MIDI source on, and off only when it is the source', () => {
    const { store } = started();
    const after = (patch: { noteRetrigger: boolean }) => {
      store.setSequencing(patch);
      return store.get().sequencing.trigger;
    };
    expect([after({ noteRetrigger: true }), after({ noteRetrigger: false })]).toEqual(['midi', 'off']);
    store.setSequencing({ trigger: 'main' });
    expect(after({ noteRetrigger: false })).toBe('main');
  });

  test('a new trigger count lights the lamp for 120 ms; the first count heard, the same count and junk do not', () => {
    vi.useFakeTimers();
    try {
      const { store, inject } = started();
      const lit: boolean[] = [];
      let renders = 0;
      store.subscribe(() => renders++);
      store.onLive('trigger', () => lit.push(store.get().trigger.lit));

      inject('liveFrame', { triggerState: { level: 4.5, count: 17 } });
      expect(store.get().trigger).toEqual({ level: 4.5, count: 17, lit: false });
      inject('liveFrame', { triggerState: { level: 5, count: 17 } });
      inject('liveFrame', { triggerState: { count: -1 } });
      inject('liveFrame', { triggerState: 'fired' });
      expect(store.get().trigger).toEqual({ level: 5, count: 17, lit: false });

      inject('liveFrame', { triggerState: { level: 11, count: 18 } });
      expect(store.get().trigger).toEqual({ level: 11, count: 18, lit: true });
      vi.advanceTimersByTime(100);
      // Another trigger while lit keeps it lit for another 120 ms.
      inject('triggerState', { level: 11, count: 19 });
      vi.advanceTimersByTime(119);
      expect(store.get().trigger.lit).toBe(true);
      vi.advanceTimersByTime(1);
      expect(store.get().trigger).toEqual({ level: 11, count: 19, lit: false });
      expect(lit).toEqual([false, false, true, true, false]);
      // Live: the page's subscribers hear nothing of it.
      expect(renders).toBe(0);
    } finally {
      vi.useRealTimers();
    }
  });

  test('a new source starts the count afresh: its first reading lights nothing', () => {
    const { store, inject } = started();
    inject('sequencingState', { trigger: 'main' });
    inject('triggerState', { level: 3, count: 4 });
    inject('sequencingState', { trigger: 'midi' });
    store.setSequencing({ trigger: 'sidechain' });
    inject('triggerState', { level: 3, count: 9 });
    expect(store.get().trigger).toEqual({ level: 3, count: 9, lit: false });
    // Another threshold is no new source.
    store.setSequencing({ triggerThreshold: 12 });
    inject('triggerState', { count: 10 });
    expect(store.get().trigger.lit).toBe(true);
  });

  test('the trigger level waits with the meters on a frame that moves a playhead; the count does not', () => {
    vi.useFakeTimers();
    try {
      const { store, inject } = started();
      inject('triggerState', { level: 2, count: 5 });
      inject('liveFrame', { triggerState: { level: 14, count: 6 }, seqPlayhead: { currentStep: 0 } });
      expect(store.get().trigger).toEqual({ level: 2, count: 6, lit: true });
      inject('liveFrame', { audioAnalysis: { inputL: 0.5 } });
      expect(store.get().trigger.level).toBe(14);
      // Alone on its tick, it shows a tick later.
      inject('liveFrame', { triggerState: { level: 0 }, seqPlayhead: { currentStep: 1 } });
      expect(store.get().trigger.level).toBe(14);
      vi.advanceTimersByTime(80);
      expect(store.get().trigger.level).toBe(0);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('envelope own rate', () => {
  test('each instance hears its own state and sends its own update, as an undoable edit', () => {
    const { store, inject, sent, all } = started();
    inject('envOwnRateState2', { ownRate: true });
    inject('envOwnRateState3', { ownRate: 'yes' });
    inject('envOwnRateState', null);
    expect(store.get().envOwnRates).toEqual([false, true, false]);
    expect(sent).toEqual([]);

    store.setEnvOwnRate(0, true);
    store.setEnvOwnRate(2, true);
    store.setEnvOwnRate(1, false);
    store.setEnvOwnRate(3, true);
    expect(sent).toEqual([
      ['envOwnRateUpdate', { ownRate: true }],
      ['envOwnRateUpdate3', { ownRate: true }],
      ['envOwnRateUpdate2', { ownRate: false }],
    ]);
    expect(store.get().envOwnRates).toEqual([true, false, true]);

    all.length = 0;
    store.pointerDown();
    store.setEnvOwnRate(1, true);
    store.pointerUp();
    expect(all).toEqual([['editGroupUpdate', { open: true }], ['envOwnRateUpdate2', { ownRate: true }], ['editGroupUpdate', { open: false }]]);
  });
});

describe('step scopes', () => {
  /** `n` columns from `at`, column c holding pre ±c and post ±(c + 1). */
  const run = (at: number, n: number) => ({
    at,
    pre: Array.from({ length: n }, (_, k) => [-(at + k), at + k]).flat(),
    post: Array.from({ length: n }, (_, k) => [-(at + k + 1), at + k + 1]).flat(),
  });

  test('a frame overwrites the columns it carries and keeps the others; nothing else hears of it', () => {
    const { store, inject, sent } = started();
    let renders = 0;
    let heard = 0;
    store.subscribe(() => renders++);
    store.onLive('stepScopes', () => heard++);
    expect(store.get().stepScopes.filter.every((c) => c === null)).toBe(true);

    inject('liveFrame', { stepScope: { filter: run(0, 8), env2: run(60, 4) }, seqPlayhead: { currentStep: 1 } });
    inject('liveFrame', { stepScope: { filter: { at: 2, pre: [-9, 9, -10, 10], post: [-1, 1, 0, 0] } } });
    const filter = store.get().stepScopes.filter;
    expect(filter.slice(0, 5)).toEqual([[0, 0, -1, 1], [-1, 1, -2, 2], [-9, 9, -1, 1], [-10, 10, 0, 0], [-4, 4, -5, 5]]);
    expect(filter.slice(8).every((c) => c === null)).toBe(true);
    expect(store.get().stepScopes.env2.slice(60)).toEqual([[-60, 60, -61, 61], [-61, 61, -62, 62], [-62, 62, -63, 63], [-63, 63, -64, 64]]);
    expect(store.get().stepScopes.drive.every((c) => c === null)).toBe(true);
    expect([renders, heard, sent]).toEqual([0, 2, []]);

    // The same columns again change nothing, and no one hears of them.
    const before = store.get().stepScopes;
    inject('liveFrame', { stepScope: { env2: run(61, 2) } });
    expect(store.get().stepScopes).toBe(before);
    expect(heard).toBe(2);
  });

  test.each([
    ['an unknown strip', { env4: run(0, 2) }],
    ['not an object', { filter: [0, [1, 1], [1, 1]] }],
    ['a start past the last column', { filter: { at: 64, pre: [], post: [] } }],
    ['a run past the last column', { filter: run(62, 3) }],
    ['a start that is not a whole column', { filter: { at: 1.5, pre: [0, 1], post: [0, 1] } }],
    ['an odd number of values', { filter: { at: 0, pre: [0, 1, 2], post: [0, 1, 2] } }],
    ['pre and post of different lengths', { filter: { at: 0, pre: [0, 1, 0, 1], post: [0, 1] } }],
    ['a value that is not a number', { filter: { at: 0, pre: [0, '1'], post: [0, 1] } }],
    ['a value that is not finite', { filter: { at: 0, pre: [0, Number.NaN], post: [0, 1] } }],
    ['no runs at all', 'filter'],
  ])('a malformed run is left out: %s', (_, entry) => {
    const { store, inject } = started();
    const before = store.get().stepScopes;
    inject('liveFrame', { stepScope: entry });
    inject('stepScope', entry);
    expect(store.get().stepScopes).toBe(before);
  });

  test('a malformed strip leaves the good ones of the same frame; values are rounded, clamped and ordered', () => {
    const { store, inject } = started();
    inject('stepScope', {
      drive: { at: 5, pre: [-100, 100.4, 30, -20], post: [-64.4, 63.6, 2, 2] },
      freeze: { at: 0, pre: [1], post: [1] },
    });
    expect(store.get().stepScopes.drive.slice(5, 7)).toEqual([[-64, 64, -64, 64], [-20, 30, 2, 2]]);
    expect(store.get().stepScopes.freeze.every((c) => c === null)).toBe(true);
  });

  test('whether a strip shows its sound is the page\'s own choice: on by default, per strip, never sent', () => {
    const { store, sent } = started();
    expect(Object.values(store.get().showSound).every(Boolean)).toBe(true);
    store.setShowSound('env3', false);
    expect(store.get().showSound).toMatchObject({ env3: false, env1: true, filter: true });
    expect(sent).toEqual([]);
  });
});
