import { currentEnvValue, editTargetConfig, envLinePath, inputAreaPath } from '@src/lib/follower';

describe('target settings edit', () => {
  const cfg = { depth: 1, invert: false, min: 0.8, max: 0.2 };
  test('the edited bound wins when min ends above max', () => {
    expect(editTargetConfig(cfg, 'min', 0.9)).toEqual({ depth: 1, invert: false, min: 0.9, max: 0.9 });
    expect(editTargetConfig(cfg, 'max', 0.1)).toEqual({ depth: 1, invert: false, min: 0.1, max: 0.1 });
    expect(editTargetConfig(cfg, 'depth', 0.5)).toEqual({ depth: 0.5, invert: false, min: 0.2, max: 0.2 });
    expect(editTargetConfig({ ...cfg, min: 0, max: 1 }, 'invert', true)).toEqual({ depth: 1, invert: true, min: 0, max: 1 });
  });
});

describe('follower trace', () => {
  test('points run left to right, clamped, four decimals, y down', () => {
    expect(envLinePath([0, 0.123456, 2])).toBe('M0,1 L0.5,0.8765 L1,0');
    expect(inputAreaPath([-1, 1])).toBe('M0,1 L0,1 L1,0 L1,1 Z');
  });
  test('fewer than two envelope points draw a flat line along the bottom', () => {
    expect(envLinePath([])).toBe('M0,1 L1,1');
    expect(envLinePath([0.7])).toBe('M0,1 L1,1');
    expect(inputAreaPath([0.5])).toBe('');
  });
  test('current value is the last entry, clamped, 0 when empty', () => {
    expect([currentEnvValue([]), currentEnvValue([0.2, 0.456]), currentEnvValue([1.7])]).toEqual([0, 0.456, 1]);
  });
});
