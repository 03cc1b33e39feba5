import { dropReorder, parseTabOrder, tabOrderToText } from '@src/lib/taborder';
import type { ModuleKind } from '@src/lib/constants';

const START: ModuleKind[] = ['filter', 'saturation', 'resonator', 'freeze'];

describe('tab order', () => {
  test.each([
    { dragged: 'freeze', target: 'filter', want: 'freeze,filter,saturation,resonator' },
    { dragged: 'filter', target: 'freeze', want: 'saturation,resonator,freeze,filter' },
    { dragged: 'saturation', target: 'resonator', want: 'filter,resonator,saturation,freeze' },
    { dragged: 'resonator', target: 'saturation', want: 'filter,resonator,saturation,freeze' },
    { dragged: 'filter', target: 'saturation', want: 'saturation,filter,resonator,freeze' },
  ] as const)('dropping $dragged onto $target', ({ dragged, target, want }) => {
    expect(tabOrderToText(dropReorder(START, dragged, target)!)).toBe(want);
  });

  test('a drop onto itself or with an unknown module changes nothing', () => {
    expect(dropReorder(START, 'resonator', 'resonator')).toBeNull();
    expect(dropReorder(START, 'envelope' as ModuleKind, 'filter')).toBeNull();
    expect(START).toEqual(['filter', 'saturation', 'resonator', 'freeze']);
  });

  test.each([
    { text: 'freeze,filter,saturation,resonator', want: ['freeze', 'filter', 'saturation', 'resonator'] },
    { text: ' Freeze , FILTER,saturation ,resonator ', want: ['freeze', 'filter', 'saturation', 'resonator'] },
    { text: 'filter,filter,saturation,resonator', want: null },
    { text: 'filter,saturation,resonator', want: null },
    { text: 'filter,saturation,resonator,freeze,filter', want: null },
    { text: 'filter,saturation,resonator,delay', want: null },
    { text: '', want: null },
    { text: 42, want: null },
  ])('accepting "$text"', ({ text, want }) => {
    expect(parseTabOrder(text)).toEqual(want);
  });
});
