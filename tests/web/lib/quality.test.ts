import { latencyText, qualityReadout, readQualityState } from '@src/lib/quality';

describe('quality state', () => {
  test.each([
    { payload: { quality: 2, latency: 7 }, want: { quality: 2, latency: 7 } },
    { payload: { quality: 0, latency: 0 }, want: { quality: 0, latency: 0 } },
    { payload: { quality: 3, latency: 9.6 }, want: { quality: 3, latency: 10 } },
    { payload: { quality: 4, latency: 1 }, want: null },
    { payload: { quality: -1, latency: 1 }, want: null },
    { payload: { quality: 1.5, latency: 1 }, want: null },
    { payload: { quality: '1', latency: 1 }, want: null },
    { payload: { quality: 1, latency: Number.NaN }, want: null },
    { payload: { quality: 1, latency: -3 }, want: null },
    { payload: [1, 2], want: null },
    { payload: null, want: null },
  ])('reads $payload', ({ payload, want }) => {
    expect(readQualityState(payload)).toEqual(want);
  });

  test('latency reads in samples, with none at Standard', () => {
    expect([0, 1, 5].map(latencyText)).toEqual(['no added latency', '1 sample latency', '5 samples latency']);
    expect(qualityReadout({ quality: 2, latency: 10 })).toBe('Quality: Ultra · 10 smp');
    expect(qualityReadout({ quality: 0, latency: 0 })).toBe('Quality: Standard · 0 smp');
  });
});
