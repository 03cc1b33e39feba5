import { saturateSample } from '@src/lib/transfer';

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
