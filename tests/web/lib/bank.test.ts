import {
  DEFAULT_BANK, NOTE_BASE_MAX, noteName, noteRangeText, readBankState, sameBank, shiftNoteBase, stepEditTarget, type BankState,
} from '@src/lib/bank';

const used = (...slots: number[]) => Array.from({ length: 12 }, (_, i) => slots.includes(i));
const good = { playing: 3, queued: 7, edited: 5, follow: false, timing: 2, noteBase: 48, differs: used(1, 5, 11) };

describe('pattern bank state', () => {
  test('a well-formed state reads as it is', () => {
    expect(readBankState(good)).toEqual(good);
  });

  test.each<[string, Record<string, unknown>, Partial<BankState>]>([
    ['out-of-range playing', { playing: 12 }, { playing: 0 }],
    ['negative playing', { playing: -1 }, { playing: 0 }],
    ['fractional playing', { playing: 2.5 }, { playing: 0 }],
    ['playing as text', { playing: '3' }, { playing: 0 }],
    ['queued out of range', { queued: 12 }, { queued: -1 }],
    ['queued as text', { queued: '7' }, { queued: -1 }],
    ['edited out of range takes the playing pattern', { edited: 99 }, { edited: 3 }],
    ['edited missing takes the playing pattern', { edited: undefined }, { edited: 3 }],
    ['follow not a boolean', { follow: 0 }, { follow: true }],
    ['timing out of range', { timing: 3 }, { timing: 0 }],
    ['timing fractional', { timing: 1.5 }, { timing: 0 }],
    ['noteBase as text', { noteBase: '36' }, { noteBase: 36 }],
    ['noteBase not finite', { noteBase: Number.POSITIVE_INFINITY }, { noteBase: 36 }],
    ['noteBase above the last octave is kept in range', { noteBase: 127 }, { noteBase: NOTE_BASE_MAX }],
    ['noteBase below 0 is kept in range', { noteBase: -5 }, { noteBase: 0 }],
    ['noteBase fractional rounds', { noteBase: 47.6 }, { noteBase: 48 }],
    ['differs missing', { differs: undefined }, { differs: used() }],
    ['differs not an array', { differs: 'yes' }, { differs: used() }],
    ['differs short', { differs: [false, true] }, { differs: used(1) }],
    ['differs long, with truthy non-booleans', { differs: [false, 1, 'x', true, ...used(), true] }, { differs: used(3) }],
    // Pattern 1 is what the others are compared with: it never differs.
    ['differs on pattern 1', { differs: used(0, 2) }, { differs: used(2) }],
  ])('%s gives a safe value and keeps the other fields', (_, patch, want) => {
    const read = readBankState({ ...good, ...patch });
    expect(read).toEqual({ ...good, ...want });
    expect(read!.differs).toHaveLength(12);
  });

  test('an empty object is the starting state; what is no object at all is ignored', () => {
    expect(readBankState({})).toEqual(DEFAULT_BANK);
    for (const junk of [null, undefined, 3, 'state', [good], true]) expect(readBankState(junk)).toBeNull();
  });

  test('sameBank tells any shown difference apart', () => {
    const a = readBankState(good)!;
    expect(sameBank(a, readBankState(good)!)).toBe(true);
    for (const patch of [{ playing: 4 }, { queued: -1 }, { edited: 6 }, { follow: true }, { timing: 1 }, { noteBase: 60 }, { differs: used(1, 5) }]) {
      expect(sameBank(a, readBankState({ ...good, ...patch })!)).toBe(false);
    }
  });
});

describe('pattern notes', () => {
  test.each([
    [60, 'C3'], [36, 'C1'], [47, 'B1'], [0, 'C-2'], [11, 'B-2'], [12, 'C-1'], [61, 'C#3'], [127, 'G8'], [116, 'G#7'],
  ])('note %i is %s', (note, name) => {
    expect(noteName(note)).toBe(name);
  });

  test('the range names the first and the twelfth note', () => {
    expect(noteRangeText(36)).toBe('C1–B1');
    expect(noteRangeText(0)).toBe('C-2–B-2');
    expect(noteRangeText(NOTE_BASE_MAX)).toBe('G#7–G8');
    expect(noteRangeText(40)).toBe('E1–D#2');
  });

  test.each([
    [36, 1, 48], [36, -1, 24], [0, -1, 0], [5, -1, 0], [104, 1, 116], [110, 1, 116], [116, 1, 116], [40, 1, 52],
  ])('from %i an octave %i gives %i, within 0..116', (base, octaves, want) => {
    expect(shiftNoteBase(base, octaves)).toBe(want);
  });
});

describe('edit target stepper', () => {
  const at = (follow: boolean, edited: number): BankState => ({ ...DEFAULT_BANK, playing: 6, follow, edited });
  test.each([
    ['follow, up', at(true, 6), 1, { follow: false, index: 0 }],
    ['follow, down stays', at(true, 6), -1, { follow: true }],
    ['pattern 1, down follows', at(false, 0), -1, { follow: true }],
    ['pattern 5, up', at(false, 4), 1, { follow: false, index: 5 }],
    ['pattern 5, down', at(false, 4), -1, { follow: false, index: 3 }],
    ['pattern 12, up stays', at(false, 11), 1, { follow: false, index: 11 }],
  ])('%s', (_, bank, delta, want) => {
    expect(stepEditTarget(bank, delta)).toEqual(want);
  });
});
