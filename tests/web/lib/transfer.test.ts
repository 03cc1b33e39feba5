import { saturateSample } from '@src/lib/transfer';
// Written by the native tool kolvane-saturation-curves from the audio module's own code; a native test
// fails when the module changes and this file is not regenerated.
import native from './saturation-curves.json';

test('saturation curve plot follows the module curves', () => {
  const cases: [string, number, number][] = [
    ['no drive passes the input', saturateSample(0.7, 2, 0), 0.7],
    ['Saturator at full drive', saturateSample(1, 0, 1), Math.tanh(20) / Math.tanh(20) / Math.SQRT2],
    ['Overdrive at half drive, small input', saturateSample(0.01, 1, 0.5), (2 * 8.5 * 0.01) / Math.SQRT2],
    ['Overdrive at half drive, large input', saturateSample(0.5, 1, 0.5), 1 / Math.SQRT2],
    ['Distortion at full drive', saturateSample(1, 2, 1), 1 / Math.sqrt(41)],
    ['Fuzz is odd', saturateSample(-0.3, 3, 0.4) + saturateSample(0.3, 3, 0.4), 0],
  ];
  for (const [name, got, want] of cases) expect({ name, v: got }).toEqual({ name, v: expect.closeTo(want, 6) });
});

test('the plotted curve is the sound: the page shapes every input, drive and type as the module does', () => {
  // The module works in single precision; the page in double.
  const tolerance = 1e-5;
  const apart = native.curves.flatMap(({ type, drive, outputs }) =>
    native.inputs
      .map((x, i) => ({ type, drive, x, page: saturateSample(x, type, drive), module: outputs[i] }))
      .filter((c) => !(Math.abs(c.page - c.module) <= tolerance)),
  );
  expect(apart).toEqual([]);

  // The table reaches every curve, at drives where its gain shows, and the inputs where it does.
  expect([...new Set(native.curves.map((c) => c.type))]).toEqual([0, 1, 2, 3, 4]);
  for (const c of native.curves) expect(c.outputs).toHaveLength(native.inputs.length);
  const shaped = native.curves.filter((c) => c.outputs.some((y, i) => Math.abs(y - native.inputs[i]) > 0.01));
  expect(new Set(shaped.map((c) => c.type))).toEqual(new Set([0, 1, 2, 3]));
});
