import { ROWS, type RowKind } from '@src/lib/steps';
import { invertSteps, patternToText, readPattern, reverseSteps, rotateSteps, type Pattern } from '@src/lib/patterns';

const env = (values: number[], merges: number[] = []) =>
  values.map((value, i) => ({ value, waveform: i % 6, merge: merges.includes(i), probability: 1, ratchet: 1 + (i % 4) }));
const sixteen = (f: (i: number) => number) => Array.from({ length: 16 }, (_, i) => f(i));

describe('pattern transforms', () => {
  const steps = env(sixteen((i) => i / 20), [1, 5]);
  const values = (s: { value: number }[]) => s.map((x) => x.value);

  test.each([
    ['right by one, inside a loop of 4', 4, 1, [3, 0, 1, 2]],
    ['left by one, inside a loop of 4', 4, -1, [1, 2, 3, 0]],
    ['right by one over all 16', 16, 1, [15, ...sixteen((i) => i).slice(0, 15)]],
    ['a loop of 1 stays', 1, 1, [0]],
  ] as const)('rotate %s; steps past the loop stay', (_, n, by, order) => {
    const out = rotateSteps(steps, n, by);
    expect(values(out).slice(0, n)).toEqual(order.map((i) => steps[i].value));
    expect(out.slice(n)).toEqual(steps.slice(n));
    // Each step keeps its own fields: rotating right then left gives the pattern back.
    expect(rotateSteps(out, n, by === 1 ? -1 : 1)).toEqual(steps);
  });

  test('reverse plays the loop backwards and keeps merged groups together', () => {
    // Loop of 6: steps 1+2 merged and 5 merged (the last active step, which joins nothing).
    const out = reverseSteps(steps, 6);
    expect(values(out).slice(0, 6)).toEqual([5, 4, 3, 2, 1, 0].map((i) => steps[i].value));
    expect(out.slice(0, 6).map((s) => s.merge)).toEqual([false, false, false, true, false, true]);
    expect(out.slice(6)).toEqual(steps.slice(6));
    expect(reverseSteps(out, 6)).toEqual(steps);
  });

  test('invert turns every 0..1 value into 1 − v inside the loop, and leaves pitches, shapes and switches', () => {
    const res = [{ pitch: -12, mode: 3, mix: 0.25, structure: 0.1, brightness: 1, merge: true }];
    expect(invertSteps('resonator', res, 1)).toEqual([{ pitch: -12, mode: 3, mix: 0.75, structure: 0.9, brightness: 0, merge: true }]);
    const inv = invertSteps('env', steps, 3);
    expect(values(inv).slice(0, 4)).toEqual([1, 0.95, 0.9, steps[3].value]);
    expect(inv.map((s) => s.waveform)).toEqual(steps.map((s) => s.waveform));
    expect(invertSteps('env', inv, 3)).toEqual(steps);
  });

  test.each(Object.keys(ROWS) as RowKind[])('invert on the %s row flips exactly its 0..1 fields', (row) => {
    const step = { ...ROWS[row].reset };
    const [out] = invertSteps(row, [step], 1);
    // A step's chance of playing is no value of the step: it stays.
    const expected = Object.fromEntries(Object.entries(ROWS[row].fields).map(([name, type]) => {
      const v = (step as Record<string, number | boolean>)[name];
      return [name, type === 'number' && name !== 'probability' ? 1 - (v as number) : v];
    }));
    expect(out).toEqual(expected);
  });
});

describe('pattern text', () => {
  const filter: Pattern = {
    kind: 'filter',
    length: 7,
    rows: {
      cutoff: sixteen((i) => i / 16).map((cutoff) => ({ cutoff, waveform: 2, merge: false, probability: 0.5, ratchet: 1 })),
      resonance: sixteen(() => 0.3).map((resonance) => ({ resonance, waveform: 0, merge: true, probability: 1, ratchet: 3 })),
    },
  };

  test('a copied pattern reads back the same on a strip of its kind, and the three envelopes share one kind', () => {
    expect(readPattern(patternToText(filter), 'filter')).toEqual({ pattern: filter });
    const envelope: Pattern = { kind: 'envelope', length: 16, rows: { env: env(sixteen(() => 0.5)) } };
    expect(readPattern(patternToText(envelope), 'envelope')).toEqual({ pattern: envelope });
    const parsed = JSON.parse(patternToText(filter));
    expect([parsed.format, parsed.version, Object.keys(parsed.rows)]).toEqual(['kolvane-pattern', 1, ['cutoff', 'resonance']]);
  });

  test.each([
    ['plain text', 'hello', 'filter', 'The clipboard holds no step pattern.'],
    ['JSON of another program', '{"a": 1}', 'filter', 'The clipboard holds no step pattern.'],
    ['a newer version', JSON.stringify({ ...JSON.parse(patternToText(filter)), version: 2 }), 'filter', 'This pattern comes from a newer version.'],
    ['another kind of strip', patternToText(filter), 'drive', 'A filter pattern does not fit a drive strip.'],
    ['a short row', JSON.stringify({ ...JSON.parse(patternToText(filter)), rows: { cutoff: [], resonance: [] } }), 'filter', 'The pattern is damaged.'],
    ['a missing field', patternToText(filter).replace('"waveform":2,', ''), 'filter', 'The pattern is damaged.'],
    ['no length', JSON.stringify({ ...JSON.parse(patternToText(filter)), length: 'x' }), 'filter', 'The pattern is damaged.'],
  ] as const)('%s is refused with a reason', (_, text, kind, error) => {
    expect(readPattern(text, kind)).toEqual({ error });
  });

  test('values past their ranges are brought back inside, the length to 1..16', () => {
    const wild = JSON.parse(patternToText({ kind: 'drive', length: 40, rows: { drive: sixteen(() => 0).map(() => ({ drive: 3, waveform: 9, satType: -2, merge: 1 })) } }));
    const read = readPattern(JSON.stringify(wild), 'drive');
    expect('pattern' in read && read.pattern.length).toBe(16);
    expect('pattern' in read && read.pattern.rows.drive![0]).toEqual({ drive: 1, waveform: 5, satType: 0, merge: true, probability: 1, ratchet: 1 });
    expect(Object.keys(ROWS.drive.fields)).toEqual(['drive', 'waveform', 'satType', 'merge', 'probability', 'ratchet']);
  });
});
