// The instance's twelve patterns: which one plays, which one waits to play,
// which one the page edits, when a switch lands, and which MIDI notes switch.
// Indices are 0-based here and on the wire; the page shows them as 1..12.

export const PATTERN_COUNT = 12;

/** When a chosen pattern takes over: at once, on the filter sequencer's next step, or on the next bar. */
export const SWITCH_TIMINGS = [
  { label: 'At once', short: 'NOW', tip: 'A chosen pattern plays at once' },
  { label: 'Next step', short: 'STEP', tip: "A chosen pattern waits for the filter sequencer's next step" },
  { label: 'Next bar', short: 'BAR', tip: 'A chosen pattern waits for the next bar' },
] as const;

/** The lowest of the twelve switching notes; the twelfth (base + 11) must still be a MIDI note. */
export const NOTE_BASE_MIN = 0;
export const NOTE_BASE_MAX = 127 - (PATTERN_COUNT - 1);

export interface BankState {
  playing: number;
  /** The pattern waiting for its moment to play, or -1. */
  queued: number;
  edited: number;
  /** The page edits whichever pattern plays. */
  follow: boolean;
  timing: number;
  noteBase: number;
  /** Which patterns differ from pattern 1 (pattern 1 never does). */
  differs: boolean[];
}

/** What the page shows until the native side has said otherwise. */
export const DEFAULT_BANK: BankState = Object.freeze({
  playing: 0,
  queued: -1,
  edited: 0,
  follow: true,
  timing: 0,
  noteBase: 36,
  differs: Object.freeze(Array(PATTERN_COUNT).fill(false)) as boolean[],
});

const isIndex = (v: unknown): v is number => typeof v === 'number' && Number.isInteger(v) && v >= 0 && v < PATTERN_COUNT;

/**
 * The native side's "patternBankState" as the page shows it, or null when the
 * payload is not an object at all. Each field that is missing or out of range
 * takes its safe value on its own, so one bad field never hides the others:
 * no pattern queued, the edited pattern the playing one, follow on, timing at
 * once, the notes from C1, no pattern marked as used.
 */
export function readBankState(p: unknown): BankState | null {
  if (p === null || typeof p !== 'object' || Array.isArray(p)) return null;
  const r = p as Record<string, unknown>;
  const playing = isIndex(r.playing) ? r.playing : DEFAULT_BANK.playing;
  const follow = typeof r.follow === 'boolean' ? r.follow : DEFAULT_BANK.follow;
  const timing = typeof r.timing === 'number' && Number.isInteger(r.timing) && r.timing >= 0 && r.timing < SWITCH_TIMINGS.length
    ? r.timing : DEFAULT_BANK.timing;
  const noteBase = typeof r.noteBase === 'number' && Number.isFinite(r.noteBase)
    ? clampNoteBase(r.noteBase) : DEFAULT_BANK.noteBase;
  const differs = Array.from({ length: PATTERN_COUNT }, (_, i) =>
    i > 0 && Array.isArray(r.differs) && r.differs[i] === true);
  return {
    playing,
    queued: isIndex(r.queued) ? r.queued : -1,
    edited: isIndex(r.edited) ? r.edited : playing,
    follow,
    timing,
    noteBase,
    differs,
  };
}

export function sameBank(a: BankState, b: BankState): boolean {
  return a.playing === b.playing && a.queued === b.queued && a.edited === b.edited && a.follow === b.follow
    && a.timing === b.timing && a.noteBase === b.noteBase && a.differs.every((d, i) => d === b.differs[i]);
}

/** The pattern the page's strips show and edit. */
export const editedPattern = (b: BankState) => (b.follow ? b.playing : b.edited);

export function clampNoteBase(n: number): number {
  return Math.min(NOTE_BASE_MAX, Math.max(NOTE_BASE_MIN, Math.round(n)));
}

/** The note base an octave up (+1) or down (-1), kept in range. */
export const shiftNoteBase = (base: number, octaves: number) => clampNoteBase(base + 12 * octaves);

const NOTE_NAMES = ['C', 'C#', 'D', 'D#', 'E', 'F', 'F#', 'G', 'G#', 'A', 'A#', 'B'] as const;

/** A MIDI note's name with its octave, middle C (60) being "C3": 0 is "C-2", 127 is "G8". */
export function noteName(note: number): string {
  const n = Math.round(note);
  const pc = ((n % 12) + 12) % 12;
  return `${NOTE_NAMES[pc]}${Math.floor(n / 12) - 2}`;
}

/** The twelve notes that switch patterns, as "C1–B1" for a base of 36. */
export const noteRangeText = (base: number) => `${noteName(base)}–${noteName(base + PATTERN_COUNT - 1)}`;

/** The edit target's steps in the "Edit" stepper: Follow (-1), then the patterns 0..11. */
export function stepEditTarget(b: BankState, delta: number): { follow: true } | { follow: false; index: number } {
  const at = b.follow ? -1 : b.edited;
  const next = Math.min(PATTERN_COUNT - 1, Math.max(-1, at + delta));
  return next < 0 ? { follow: true } : { follow: false, index: next };
}
