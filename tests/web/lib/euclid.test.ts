import { euclidPattern, initialBeats, stepBeats, stepRotation } from '@src/lib/euclid';

const bits = (p: boolean[]) => p.map((on) => (on ? 'x' : '.')).join('');

describe('Euclidean pattern', () => {
  test.each([
    { k: 3, n: 8, r: 0, want: '..x..x.x' },
    { k: 5, n: 8, r: 0, want: '.x.xx.xx' },
    { k: 5, n: 8, r: 2, want: '.xx.xx.x' },
    { k: 8, n: 8, r: 0, want: 'xxxxxxxx' },
    { k: 12, n: 5, r: 3, want: 'xxxxx' },
    { k: 0, n: 6, r: 0, want: '......' },
    { k: -2, n: 4, r: 1, want: '....' },
    { k: 1, n: 4, r: 0, want: '...x' },
    { k: 1, n: 4, r: 5, want: '..x.' },
    { k: 1, n: 4, r: -1, want: 'x...' },
    { k: 3, n: 0, r: 0, want: '' },
    { k: 3, n: -1, r: 0, want: '' },
  ])('K=$k n=$n R=$r', ({ k, n, r, want }) => {
    expect(bits(euclidPattern(k, n, r))).toBe(want);
  });

  test('a pattern always holds exactly min(K, n) beats', () => {
    for (let n = 1; n <= 16; n++) {
      for (let k = 0; k <= n; k++) expect(euclidPattern(k, n, 3).filter(Boolean)).toHaveLength(k);
    }
  });

  test('controls: K starts at half the loop, stays in 0..n; R wraps over the loop', () => {
    expect([initialBeats(16), initialBeats(7), initialBeats(1)]).toEqual([8, 3, 1]);
    expect([stepBeats(0, -1, 8), stepBeats(8, 1, 8), stepBeats(4, 1, 8)]).toEqual([0, 8, 5]);
    expect([stepRotation(7, 1, 8), stepRotation(0, -1, 8), stepRotation(0, 1, 0)]).toEqual([0, 7, 0]);
  });
});
