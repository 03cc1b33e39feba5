import {
  actOnResult, applyCatalog, askDelete, barFace, canDelete, canNext, canPrevious, choosePreset, commitSave, confirmPending,
  displayName, groupPresets, initialBar, openSave, sourceBadge, stepPreset, type Catalog, type PresetEntry,
} from '@src/lib/presets';

const factory = (id: string, name: string, category: string): PresetEntry => ({
  id: `factory:${id}`, name, source: 'factory', category, author: 'Norrvik', description: '', readOnly: true,
});
const user = (name: string): PresetEntry => ({ id: `user:${name}`, name, source: 'user', category: 'User', author: '', description: '', readOnly: false });

const PRESETS = [
  factory('init', 'Init', 'Essentials'),
  factory('gentle-glue', 'Gentle Glue', 'Essentials'),
  factory('silk-current', 'Silk Current', 'Movement'),
  factory('bass-weight', 'Bass Weight', 'Essentials'),
  factory('lo-fi-relay', 'Lo-Fi Relay', 'Character'),
  user('Alpha'),
  user('Messy Bus'),
];
const cat = (currentPresetId: string, dirty = false): Catalog => ({ presets: PRESETS, currentPresetId, dirty });

describe('catalogue', () => {
  test('each field applies only with the right type', () => {
    const prev = cat('factory:init');
    expect(applyCatalog(prev, { presets: 'x', currentPresetId: 5, dirty: 'yes' })).toEqual(prev);
    const next = applyCatalog(prev, { presets: [{ id: 'user:A', name: 'A', source: 'user' }, 42, { name: 'no id' }], dirty: true });
    expect(next.presets).toEqual([{ id: 'user:A', name: 'A', source: 'user', category: '', author: '', description: '', readOnly: false }]);
    expect(next.currentPresetId).toBe('factory:init');
    expect(next.dirty).toBe(true);
  });

  test('display name, badge, position and delete rules', () => {
    const rows: [Catalog, string, string, boolean, boolean, boolean][] = [
      // catalogue, name, badge, previous, next, delete
      [cat('factory:init'), 'Init', 'FCT', false, true, false],
      [cat('factory:gentle-glue', true), 'Gentle Glue', 'FCT', true, true, false],
      [cat('user:Messy Bus'), 'Messy Bus', 'USR', true, false, true],
      [cat('', true), 'Unsaved', 'MOD', false, false, false],
      [cat('user:Gone'), 'Init', 'MOD', false, false, false],
      [{ presets: [], currentPresetId: 'factory:init', dirty: false }, 'Init', 'MOD', false, false, false],
    ];
    for (const [c, name, badge, prev, next, del] of rows) {
      expect([displayName(c), sourceBadge(c), canPrevious(c), canNext(c), canDelete(c)]).toEqual([name, badge, prev, next, del]);
    }
  });

  test('search matches name, category or author and groups in order of first appearance', () => {
    const titles = (q: string) => groupPresets(PRESETS, q).map((g) => [g.title, g.presets.map((p) => p.name)]);
    expect(titles('')).toEqual([
      ['FACTORY / Essentials', ['Init', 'Gentle Glue', 'Bass Weight']],
      ['FACTORY / Movement', ['Silk Current']],
      ['FACTORY / Character', ['Lo-Fi Relay']],
      ['USER PRESETS', ['Alpha', 'Messy Bus']],
    ]);
    // "ess" is in the category Essentials and in the user name Messy Bus.
    expect(titles('  ESS ')).toEqual([
      ['FACTORY / Essentials', ['Init', 'Gentle Glue', 'Bass Weight']],
      ['USER PRESETS', ['Messy Bus']],
    ]);
    expect(titles('norrvik').flatMap(([, names]) => names)).toHaveLength(5);
    expect(titles('zzz')).toEqual([]);
  });
});

describe('preset bar flows', () => {
  test('save proposes a name by source; blank names send nothing', () => {
    expect(openSave(initialBar, cat('factory:gentle-glue'), 'save').name).toBe('Gentle Glue Copy');
    expect(openSave(initialBar, cat('user:Alpha'), 'save').name).toBe('Alpha');
    expect(openSave(initialBar, cat(''), 'save').name).toBe('');
    expect(openSave(initialBar, cat('factory:gentle-glue'), 'saveas').name).toBe('');
    const opened = openSave({ ...initialBar, error: 'old', open: true }, cat('factory:init'), 'save');
    expect([opened.error, opened.open, barFace(opened)]).toEqual(['', false, 'save']);
    expect(commitSave({ ...opened, name: '   ' }).send).toBeUndefined();
    expect(commitSave({ ...opened, name: '  Pad ' }).send).toEqual({ name: 'presetSave', payload: { name: 'Pad', overwrite: false } });
  });

  test('overwrite question, confirm resends with overwrite, success closes everything', () => {
    let bar = { ...openSave(initialBar, cat('user:Alpha'), 'save'), name: ' Alpha ' };
    bar = actOnResult(bar, { operation: 'save', ok: false, presetId: 'user:Alpha', error: '', needsOverwrite: true });
    expect(bar.confirm).toEqual({ kind: 'overwrite', name: 'Alpha' });
    expect(bar.saveMode).toBe('save');
    const f = confirmPending(bar);
    expect(f.send).toEqual({ name: 'presetSave', payload: { name: 'Alpha', overwrite: true } });
    expect(barFace(f.bar)).toBe('save');
    const done = actOnResult(f.bar, { operation: 'save', ok: true, presetId: 'user:Alpha', error: '', needsOverwrite: false });
    expect(barFace(done)).toBe('normal');
  });

  test('failures show the library text, or a fallback when it is empty', () => {
    const r = { operation: 'save', ok: false, presetId: '', needsOverwrite: false };
    expect(actOnResult(initialBar, { ...r, error: 'Enter a valid preset name.' }).error).toBe('Enter a valid preset name.');
    expect(actOnResult(initialBar, { ...r, error: '' }).error).toBe('Preset operation failed.');
  });

  test('choosing asks first when modified; delete only for user presets', () => {
    const clean = choosePreset({ ...initialBar, open: true }, cat('factory:init'), 'factory:silk-current');
    expect(clean.send).toEqual({ name: 'presetLoad', payload: { id: 'factory:silk-current' } });
    expect(clean.bar.open).toBe(false);
    const dirty = stepPreset(initialBar, cat('factory:init', true), 1);
    expect(dirty.send).toBeUndefined();
    expect(dirty.bar.confirm).toEqual({ kind: 'load', id: 'factory:gentle-glue', name: 'Gentle Glue' });
    expect(confirmPending(dirty.bar).send).toEqual({ name: 'presetLoad', payload: { id: 'factory:gentle-glue' } });
    expect(stepPreset(initialBar, cat('factory:init'), -1).send).toBeUndefined();

    expect(askDelete(initialBar, cat('factory:init')).confirm).toBeNull();
    const del = askDelete(initialBar, cat('user:Alpha'));
    expect(confirmPending(del).send).toEqual({ name: 'presetDelete', payload: { id: 'user:Alpha' } });
  });
});
