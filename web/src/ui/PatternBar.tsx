// The twelve patterns in the master section: a button each to play it, the
// pattern the page edits, and a small menu for the edited pattern (copy,
// paste, clear) and for how patterns switch (timing, MIDI notes). Every
// request goes out through the page store; what plays, waits or is edited is
// shown as the native side last said.
import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import {
  NOTE_BASE_MAX, NOTE_BASE_MIN, PATTERN_COUNT, SWITCH_TIMINGS, editedPattern, noteRangeText, shiftNoteBase, stepEditTarget,
  type BankState,
} from '../lib/bank';
import { useStore, useStoreApi } from './hooks';
import { Toggle } from './widgets';

const NOTE_MS = 4000;

function slotTitle(b: BankState, i: number): string {
  const marks = [
    b.playing === i && 'playing',
    b.queued === i && 'waiting to play',
    !b.follow && b.edited === i && 'edited',
    b.differs[i] && 'differs from pattern 1',
  ].filter(Boolean);
  return `Pattern ${i + 1}${marks.length ? ` — ${marks.join(', ')}` : ''}. Click to play; Shift+click to edit without playing.`;
}

function Slots({ bank }: { bank: BankState }) {
  const store = useStoreApi();
  const edited = editedPattern(bank);
  return (
    <div class="bank-slots" role="group" aria-label="Patterns">
      {Array.from({ length: PATTERN_COUNT }, (_, i) => {
        const cls = [
          'btn', 'bank-slot',
          bank.playing === i && 'is-on',
          bank.queued === i && 'is-queued',
          !bank.follow && bank.edited === i && 'is-edited',
          bank.differs[i] && 'is-used',
        ].filter(Boolean).join(' ');
        return (
          <button
            type="button"
            class={cls}
            aria-label={`Pattern ${i + 1}`}
            aria-pressed={bank.playing === i}
            aria-current={edited === i ? 'true' : undefined}
            title={slotTitle(bank, i)}
            data-slot={i}
            onClick={(e) => (e.shiftKey ? store.editPattern({ follow: false, index: i }) : store.selectPattern(i))}
            onKeyDown={(e) => {
              // Enter plays, as a click does; Shift+Enter edits, as Shift+click does.
              if (e.key === 'Enter' && e.shiftKey) {
                e.preventDefault();
                store.editPattern({ follow: false, index: i });
              }
            }}
          >
            {i + 1}
          </button>
        );
      })}
    </div>
  );
}

/** Which pattern the page edits: Follow (the playing one), then 1..12. */
function EditStepper({ bank }: { bank: BankState }) {
  const store = useStoreApi();
  const value = bank.follow ? 'FOLLOW' : String(bank.edited + 1);
  return (
    <div class="stepper bank-edit" role="group" aria-label="Edited pattern" title="The pattern the strips show and edit: the playing one (Follow) or a chosen one">
      <span class="stepper-label">EDIT</span>
      <button type="button" class="btn stepper-btn" aria-label="Edited pattern down" disabled={bank.follow} onClick={() => store.editPattern(stepEditTarget(bank, -1))}>
        ‹
      </button>
      <span class={`stepper-value ${bank.follow ? '' : 'is-pinned'}`} data-testid="edited-pattern"
        aria-label={bank.follow ? 'Editing the playing pattern' : `Editing pattern ${bank.edited + 1}`}>
        {value}
      </span>
      <button type="button" class="btn stepper-btn" aria-label="Edited pattern up" disabled={!bank.follow && bank.edited >= PATTERN_COUNT - 1} onClick={() => store.editPattern(stepEditTarget(bank, 1))}>
        ›
      </button>
    </div>
  );
}

function BankMenu({ bank, close, paste }: { bank: BankState; close: (refocus: boolean) => void; paste: (slot: number) => void }) {
  const store = useStoreApi();
  const slot = editedPattern(bank);
  const first = useRef<HTMLButtonElement>(null);
  useLayoutEffect(() => first.current?.focus(), []);
  const act = (fn: () => void) => () => {
    fn();
    close(true);
  };
  return (
    <div class="bank-menu" role="dialog" aria-label="Pattern options">
      <div class="bank-menu-row">
        <span class="bank-menu-label">PATTERN {slot + 1}</span>
        <button ref={first} type="button" class="btn" title={`Copy pattern ${slot + 1} to the clipboard`} onClick={act(() => store.copyPattern(slot))}>Copy</button>
        <button type="button" class="btn" title={`Paste the clipboard into pattern ${slot + 1}`} onClick={act(() => paste(slot))}>Paste</button>
        <button type="button" class="btn" title={`Make pattern ${slot + 1} a copy of pattern 1`} disabled={slot === 0} onClick={act(() => store.clearPattern(slot))}>
          Clear to pattern 1
        </button>
      </div>
      <div class="bank-menu-row">
        <span class="bank-menu-label">SWITCH</span>
        <div class="seg" role="group" aria-label="Switch timing">
          {SWITCH_TIMINGS.map((t, i) => (
            <Toggle label={t.label} on={bank.timing === i} title={t.tip} onClick={() => store.setPatternTiming(i)} />
          ))}
        </div>
      </div>
      <div class="bank-menu-row">
        <span class="bank-menu-label">NOTES</span>
        <div class="stepper" role="group" aria-label="Pattern notes" title="The twelve MIDI notes that choose patterns 1 to 12">
          <button type="button" class="btn stepper-btn" aria-label="Pattern notes down" disabled={bank.noteBase <= NOTE_BASE_MIN}
            onClick={() => store.setPatternNoteBase(shiftNoteBase(bank.noteBase, -1))}>
            ‹
          </button>
          <span class="stepper-value bank-notes" data-testid="pattern-notes">{noteRangeText(bank.noteBase)}</span>
          <button type="button" class="btn stepper-btn" aria-label="Pattern notes up" disabled={bank.noteBase >= NOTE_BASE_MAX}
            onClick={() => store.setPatternNoteBase(shiftNoteBase(bank.noteBase, 1))}>
            ›
          </button>
        </div>
      </div>
    </div>
  );
}

export function PatternBar() {
  const store = useStoreApi();
  const bank = useStore((s) => s.bank);
  const pasteError = useStore((s) => s.bankPasteError);
  const [open, setOpen] = useState(false);
  const [note, setNote] = useState('');
  const noteTimer = useRef<ReturnType<typeof setTimeout>>();
  const wrap = useRef<HTMLDivElement>(null);
  const trigger = useRef<HTMLButtonElement>(null);

  useEffect(() => () => clearTimeout(noteTimer.current), []);
  useEffect(() => {
    if (!pasteError) return;
    setNote(pasteError.error);
    clearTimeout(noteTimer.current);
    noteTimer.current = setTimeout(() => setNote(''), NOTE_MS);
    store.forgetBankPasteError(pasteError);
  }, [pasteError, store]);

  /** A new paste takes the last one's message away; its own answer may bring another. */
  const paste = (slot: number) => {
    clearTimeout(noteTimer.current);
    setNote('');
    store.pastePattern(slot);
  };

  const close = (refocus: boolean) => {
    setOpen(false);
    if (refocus) trigger.current?.focus();
  };

  // A press anywhere outside the menu closes it.
  useEffect(() => {
    if (!open) return;
    const onDown = (e: PointerEvent) => {
      if (wrap.current && !wrap.current.contains(e.target as Node)) setOpen(false);
    };
    document.addEventListener('pointerdown', onDown, true);
    return () => document.removeEventListener('pointerdown', onDown, true);
  }, [open]);

  return (
    <div class="bank" role="group" aria-label="Pattern bank">
      <span class="pattern-note bank-note" role="status" title={note || undefined}>{note}</span>
      <span class="bank-label">PATTERN</span>
      <Slots bank={bank} />
      <EditStepper bank={bank} />
      <div
        class="bank-menu-wrap"
        ref={wrap}
        onKeyDown={(e) => {
          if (e.key === 'Escape' && open) {
            e.preventDefault();
            close(true);
          }
        }}
      >
        <button
          ref={trigger}
          type="button"
          class={`btn bank-menu-btn ${open ? 'is-on' : ''}`}
          aria-label="Pattern options"
          aria-haspopup="dialog"
          aria-expanded={open}
          title="Copy, paste or clear the edited pattern; switch timing and MIDI notes"
          onClick={() => setOpen(!open)}
        >
          ⋯
        </button>
        {open && <BankMenu bank={bank} close={close} paste={paste} />}
      </div>
    </div>
  );
}
