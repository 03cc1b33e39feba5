import { swingText, thresholdText } from '@src/lib/sequencing';
import {
  cutoffText, followDelayText, followFallText, followGainText, followRiseText, outLevelText, parseCC, qText, resPitchText, timeText,
} from '@src/lib/format';

describe('module readouts', () => {
  test.each([
    ['cutoff 0.566', cutoffText(0.566), '998 Hz'],
    ['cutoff 0', cutoffText(0), '20 Hz'],
    ['cutoff 0.4', cutoffText(0.4), '317 Hz'],
    ['cutoff 0.7', cutoffText(0.7), '2.5k'],
    ['cutoff 1', cutoffText(1), '20.0k'],
    ['resonance 0.25', qText(0.25), 'Q 1.00'],
    ['resonance 1', qText(1), 'Q 8.00'],
    ['pitch 0.25', resPitchText(0.25), '-24 st'],
    ['pitch 0.5', resPitchText(0.5), '0 st'],
    ['pitch 0.499 (no negative zero)', resPitchText(0.499), '0 st'],
    ['pitch 0.75', resPitchText(0.75), '24 st'],
    ['out level 0.75', outLevelText(0.75), '-1.5 dB'],
  ])('%s', (_, got, want) => expect(got).toBe(want));
});

describe('follower readouts', () => {
  test.each([
    ['GAIN 0.25', followGainText(0.25), '+0.0 dB'],
    ['GAIN 1', followGainText(1), '+36.0 dB'],
    ['GAIN 0', followGainText(0), '-12.0 dB'],
    ['GAIN just below 0 dB', followGainText(0.2499), '+0.0 dB'],
    ['RISE 0', followRiseText(0), '0.10 ms'],
    ['RISE 0.75', followRiseText(0.75), '100 ms'],
    ['FALL 0.5', followFallText(0.5), '100 ms'],
    ['FALL 1', followFallText(1), '10.00 s'],
    ['DLY 0.75', followDelayText(0.75), '563 ms'],
    ['DLY 0.25', followDelayText(0.25), '62.5 ms'],
    ['DLY 0', followDelayText(0), '0.00 ms'],
  ])('%s', (_, got, want) => expect(got).toBe(want));

  test('times at band edges stay in the band their rounding reaches', () => {
    expect([9.99, 9.999, 10, 99.94, 99.96, 999.4, 999.6, 1000].map(timeText)).toEqual([
      '9.99 ms', '10.0 ms', '10.0 ms', '99.9 ms', '100 ms', '999 ms', '1.00 s', '1.00 s',
    ]);
  });
});

test('CC field text becomes a controller number 0..127', () => {
  const cases: [string, number][] = [
    ['abc', 0], ['', 0], ['300', 127], ['-5', 0], ['74', 74], [' 12 ', 12], ['12.9', 12], ['64abc', 64],
  ];
  expect(cases.map(([t]) => parseCC(t))).toEqual(cases.map(([, n]) => n));
});

describe('sequencing readouts', () => {
  test('the threshold in dB with one decimal, the swing in whole percent', () => {
    expect([3, 9, 12.5, 24].map(thresholdText)).toEqual(['3.0 dB', '9.0 dB', '12.5 dB', '24.0 dB']);
    expect([0, 0.004, 0.375, 1, 1.2].map(swingText)).toEqual(['0 %', '0 %', '38 %', '100 %', '100 %']);
  });
});
