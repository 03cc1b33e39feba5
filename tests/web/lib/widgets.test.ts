import { ceilingText, cutoffText, limiterDriveText, outLevelText, percent, pitchText, tempoText } from '@src/lib/format';
import { activeScale, divisionFromDrag, divisionFromWheel, quantise, sliderKeyTarget, sliderValue } from '@src/lib/widgets';

describe('division stepper', () => {
  test('drag: one index per 8 px, upward increases, clamped to 0..14', () => {
    expect(divisionFromDrag(8, 100, 92)).toBe(9);
    expect(divisionFromDrag(8, 100, 93)).toBe(8);
    expect(divisionFromDrag(8, 100, 116)).toBe(6);
    expect(divisionFromDrag(8, 100, -400)).toBe(14);
    expect(divisionFromDrag(8, 100, 900)).toBe(0);
  });

  test('wheel: one index per event, down increases, stops at the ends', () => {
    expect([divisionFromWheel(8, 120), divisionFromWheel(8, -3), divisionFromWheel(8, 0)]).toEqual([9, 7, 8]);
    expect([divisionFromWheel(14, 100), divisionFromWheel(0, -100)]).toEqual([14, 0]);
  });
});

describe('readouts', () => {
  test.each([
    [ceilingText(0), '-∞ dB'],
    [ceilingText(0.0001), '-∞ dB'],
    [ceilingText(0.5), '-6.0 dB'],
    [ceilingText(1), '0.0 dB'],
    [limiterDriveText(0), '+0.0 dB'],
    [limiterDriveText(0.5), '+6.0 dB'],
    [limiterDriveText(1), '+12.0 dB'],
    [percent(0.505), '51%'],
    [tempoText(128), '128.0 BPM'],
    [cutoffText(0.566), '998 Hz'],
    [cutoffText(0.7), '2.5k'],
    [cutoffText(1), '20.0k'],
    [outLevelText(0.75), '-1.5 dB'],
    [outLevelText(0.8), '+0.0 dB'],
    [outLevelText(1), '+6.0 dB'],
    [pitchText(0), '0'],
    [pitchText(7), '+7'],
    [pitchText(-12), '-12'],
  ])('%s', (got, want) => {
    expect(got).toBe(want);
  });
});

test('size buttons light within 0.02 of the window scale', () => {
  expect([activeScale(840), activeScale(860), activeScale(870), activeScale(1050), activeScale(525)]).toEqual([0.8, 0.8, null, 1, 0.5]);
});

test('fader values land on their step without binary noise', () => {
  expect([quantise(0.30000000000000004, 0.01), quantise(0.12345, 0.001), quantise(0.996, 0.01)]).toEqual([0.3, 0.123, 1]);
});

describe('sliders', () => {
  test.each([
    ['ArrowUp', 0.55], ['ArrowRight', 0.55], ['ArrowDown', 0.45], ['ArrowLeft', 0.45],
    ['PageUp', 0.6], ['PageDown', 0.4], ['Home', undefined], ['End', undefined], ['Enter', undefined], ['a', undefined],
  ] as const)('%s from 0.5 by 0.05 aims at %s', (key, target) => {
    const t = sliderKeyTarget(key, 0.5, 0.05);
    if (target === undefined) expect(t).toBeUndefined();
    else expect(t).toBeCloseTo(target, 12);
  });

  test('a value is kept within 0..1 and put on the step', () => {
    expect([sliderValue(1.2, 0.01), sliderValue(-0.3, 0.01), sliderValue(0.3049, 0.01), sliderValue(0.3, 0.1)]).toEqual([1, 0, 0.3, 0.3]);
  });
});
