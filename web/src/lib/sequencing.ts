// How the sequencers keep time with the host: the song-position lock, what
// restarts them (nothing, a MIDI note, or a hit in the main or sidechain
// signal above a threshold), and the swing of the module sequencers.
import { clamp, clamp01 } from './constants';

export type TriggerSource = 'off' | 'midi' | 'main' | 'sidechain';
export const TRIGGER_SOURCES: readonly TriggerSource[] = ['off', 'midi', 'main', 'sidechain'];
export const TRIGGER_LABELS: Record<TriggerSource, string> = { off: 'Off', midi: 'MIDI', main: 'Main', sidechain: 'Sidechain' };

/** The threshold's range and step: how many dB a hit must rise above the signal's recent level. */
export const THRESHOLD_MIN = 3;
export const THRESHOLD_MAX = 24;
export const THRESHOLD_STEP = 0.5;
export const THRESHOLD_DEFAULT = 8.5;
/** The detector level the trigger meter shows across its whole width. */
export const TRIGGER_LEVEL_MAX = 24;

export interface Sequencing {
  songLock: boolean;
  /** Always `trigger === 'midi'`: kept for native sides that know only the note retrigger. */
  noteRetrigger: boolean;
  trigger: TriggerSource;
  triggerThreshold: number;
  /** 0..1 */
  swing: number;
}

export const DEFAULT_SEQUENCING: Sequencing = {
  songLock: false, noteRetrigger: false, trigger: 'off', triggerThreshold: THRESHOLD_DEFAULT, swing: 0,
};

const isSource = (v: unknown): v is TriggerSource => typeof v === 'string' && (TRIGGER_SOURCES as readonly string[]).includes(v);

/** A threshold on the slider's grid and inside its range. */
export const clampThreshold = (db: number) => clamp(Math.round(db / THRESHOLD_STEP) * THRESHOLD_STEP, THRESHOLD_MIN, THRESHOLD_MAX);

/**
 * Completes a sequencing object: the source decides the note retrigger, the
 * threshold and the swing are kept in range.
 */
export function normaliseSequencing(s: Sequencing): Sequencing {
  return {
    songLock: s.songLock,
    noteRetrigger: s.trigger === 'midi',
    trigger: s.trigger,
    triggerThreshold: clampThreshold(s.triggerThreshold),
    swing: clamp01(s.swing),
  };
}

/**
 * The native side's "sequencingState", or null when it is not an object. A
 * native side that predates the trigger sources sends the two switches only:
 * its note retrigger is the MIDI source, the threshold and swing their defaults.
 */
export function readSequencingState(p: unknown): Sequencing | null {
  if (p === null || typeof p !== 'object' || Array.isArray(p)) return null;
  const r = p as Record<string, unknown>;
  const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
  return normaliseSequencing({
    songLock: r.songLock === true,
    noteRetrigger: false,
    trigger: isSource(r.trigger) ? r.trigger : r.noteRetrigger === true ? 'midi' : 'off',
    triggerThreshold: finite(r.triggerThreshold) ? r.triggerThreshold : THRESHOLD_DEFAULT,
    swing: finite(r.swing) ? r.swing : 0,
  });
}

export const sameSequencing = (a: Sequencing, b: Sequencing) =>
  a.songLock === b.songLock && a.noteRetrigger === b.noteRetrigger && a.trigger === b.trigger
  && a.triggerThreshold === b.triggerThreshold && a.swing === b.swing;

/**
 * The source after the note retrigger alone is switched, as a page or a
 * native side that knows only that switch does: on is the MIDI source, off
 * ends the MIDI source and leaves any other.
 */
export const retriggerSource = (current: TriggerSource, noteRetrigger: boolean): TriggerSource =>
  noteRetrigger ? 'midi' : current === 'midi' ? 'off' : current;

/** Whether the source listens to a signal, so that the threshold applies. */
export const listensToAudio = (t: TriggerSource) => t === 'main' || t === 'sidechain';

export const thresholdText = (db: number) => `${db.toFixed(1)} dB`;
export const swingText = (v: number) => `${Math.round(clamp01(v) * 100)} %`;

/** The detector's live level and how many triggers have fired since the instance started. */
export interface TriggerReading { level?: number; count?: number }

/** A "triggerState" reading: each field that is usable; null when it is not an object. */
export function readTriggerState(p: unknown): TriggerReading | null {
  if (p === null || typeof p !== 'object' || Array.isArray(p)) return null;
  const { level, count } = p as Record<string, unknown>;
  const out: TriggerReading = {};
  if (typeof level === 'number' && Number.isFinite(level)) out.level = Math.max(0, level);
  if (typeof count === 'number' && Number.isInteger(count) && count >= 0) out.count = count;
  return out;
}
