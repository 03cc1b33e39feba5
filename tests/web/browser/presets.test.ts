// The preset bar against a fake native side that answers like the real one:
// "presetListRequest" with "presetCatalog", and every load, save and delete
// with "presetOperationResult" (then a catalogue, as the editor does).
import { openPage, startBrowser, type BrowserSession, type PageDriver } from './harness';

let session: BrowserSession;
beforeAll(async () => {
  session = await startBrowser();
});
afterAll(async () => session?.close());

/** Installs a small preset library in the page that answers the bar's requests. */
function installLibrary() {
  const fake = (window as any).__fake;
  const factory = (id: string, name: string, category: string) => ({
    id: `factory:${id}`, name, source: 'factory', category, author: 'Norrvik', description: `${name} description`, readOnly: true,
  });
  const lib = {
    factory: [
      factory('init', 'Init', 'Essentials'),
      factory('gentle-glue', 'Gentle Glue', 'Essentials'),
      factory('bass-weight', 'Bass Weight', 'Essentials'),
      factory('silk-current', 'Silk Current', 'Movement'),
    ],
    users: ['Pad'] as string[],
    current: 'factory:gentle-glue',
    dirty: false,
  };
  (window as any).__lib = lib;
  const catalog = () => ({
    presets: [
      ...lib.factory,
      ...[...lib.users].sort((a, b) => a.toLowerCase().localeCompare(b.toLowerCase())).map((n) => ({
        id: `user:${n}`, name: n, source: 'user', category: 'User', author: '', description: '', readOnly: false,
      })),
    ],
    currentPresetId: lib.current,
    dirty: lib.dirty,
  });
  const result = (operation: string, ok: boolean, presetId: string, error = '', needsOverwrite = false) =>
    fake.inject('presetOperationResult', { operation, ok, presetId, error, needsOverwrite });
  fake.respond = (name: string, p: any) => {
    if (name === 'presetListRequest') fake.inject('presetCatalog', catalog());
    if (name === 'presetLoad') {
      const known = catalog().presets.some((e) => e.id === p.id);
      if (!known) return result('load', false, '', 'Factory preset not found.');
      lib.current = p.id;
      lib.dirty = false;
      result('load', true, p.id);
      setTimeout(() => fake.inject('presetCatalog', catalog()), 50);
    }
    if (name === 'presetSave') {
      const clean = String(p.name).replace(/[^A-Za-z0-9 _-]/g, '').trim().slice(0, 64);
      if (!clean) return result('save', false, '', 'Enter a valid preset name.');
      if (lib.users.includes(clean) && p.overwrite !== true) return result('save', false, `user:${clean}`, '', true);
      if (!lib.users.includes(clean)) lib.users.push(clean);
      lib.current = `user:${clean}`;
      lib.dirty = false;
      result('save', true, `user:${clean}`);
      fake.inject('presetCatalog', catalog());
    }
    if (name === 'presetDelete') {
      if (!String(p.id).startsWith('user:')) return result('delete', false, '', 'Factory presets cannot be deleted.');
      lib.users = lib.users.filter((n) => `user:${n}` !== p.id);
      if (lib.current === p.id) {
        lib.current = '';
        lib.dirty = true;
      }
      result('delete', true, p.id);
      fake.inject('presetCatalog', catalog());
    }
  };
}

async function withLibrary(fn: (d: PageDriver) => Promise<void>) {
  // The library is in place before the page loads: the bar's own catalogue
  // request, whenever it goes out, finds it there to answer.
  const d = await openPage(session, { connected: true, waitForCatalogRequest: false, before: [installLibrary] });
  try {
    await d.page.waitForSelector('.preset-display:has-text("Gentle Glue")');
    await fn(d);
  } finally {
    await d.close();
  }
}

const requests = async (d: PageDriver) =>
  (await d.sent()).filter((e) => e.name.startsWith('preset')).map((e) => [e.name, e.payload]);

describe('preset bar', () => {
  test('asks for the catalogue once, about 600 ms after it appears', async () => {
    // The page's clock stands still until the test runs it, so the delay is
    // measured on the page's own time from the moment the bar is in the page.
    const markAppearance = () => {
      const seen = () => {
        if ((window as any).__barAppearedAt === undefined && document.querySelector('[data-testid="preset-selector"]')) {
          (window as any).__barAppearedAt = performance.now();
        }
      };
      new MutationObserver(seen).observe(document, { childList: true, subtree: true });
    };
    const d = await openPage(session, { connected: true, pausedClock: true, before: [markAppearance] });
    try {
      await d.page.clock.runFor(5000);
      const { appeared, requestTimes } = await d.page.evaluate(() => {
        const fake = (window as any).__fake;
        return {
          appeared: (window as any).__barAppearedAt as number,
          requestTimes: fake.sentAt.filter((_: number, i: number) => fake.sent[i].name === 'presetListRequest') as number[],
        };
      });
      expect(requestTimes).toHaveLength(1);
      // One frame passes before the bar's effects run.
      expect(requestTimes[0] - appeared).toBeGreaterThanOrEqual(600);
      expect(requestTimes[0] - appeared).toBeLessThanOrEqual(700);
    } finally {
      await d.close();
    }
  });

  test('shows the current preset, its source and modified state', async () => {
    await withLibrary(async (d) => {
      const p = d.page;
      const selector = p.getByTestId('preset-selector');
      expect(await selector.textContent()).toBe('FCTGentle Glue▼');
      expect(await p.getByRole('button', { name: 'Delete' }).isDisabled()).toBe(true);
      await d.inject('presetCatalog', { dirty: true });
      expect(await selector.textContent()).toBe('FCTGentle Glue *▼');
      expect(await selector.getAttribute('class')).toContain('is-unsaved');
      // No entry for the current id: MOD, Unsaved, and nothing to delete or step to.
      await d.inject('presetCatalog', { currentPresetId: 'user:Elsewhere' });
      expect(await selector.textContent()).toBe('MODUnsaved *▼');
      expect(await p.getByRole('button', { name: 'Delete' }).isDisabled()).toBe(true);
      expect(await p.getByRole('button', { name: 'Next preset' }).isDisabled()).toBe(true);
      // Malformed fields are ignored.
      await d.inject('presetCatalog', { presets: 'none', currentPresetId: 'user:Pad', dirty: 0 });
      expect(await selector.textContent()).toBe('USRPad *▼');
      expect(await p.getByRole('button', { name: 'Delete' }).isEnabled()).toBe(true);
    });
  });

  test('dropdown: search, groups, empty text, choosing loads; Escape and outside presses close it', async () => {
    await withLibrary(async (d) => {
      const p = d.page;
      await p.getByTestId('preset-selector').click();
      const search = p.getByRole('searchbox', { name: 'Search presets' });
      expect(await search.evaluate((el) => el === document.activeElement)).toBe(true);
      expect(await search.getAttribute('placeholder')).toBe('Search presets…');
      expect(await p.locator('.preset-group-title').allTextContents()).toEqual(['FACTORY / Essentials', 'FACTORY / Movement', 'USER PRESETS']);
      expect(await p.locator('.preset-entry.is-current .entry-name').textContent()).toBe('Gentle Glue');
      expect(await p.getByRole('option', { name: /Pad/ }).locator('.entry-note').textContent()).toBe('USER');

      await search.fill('silk');
      expect(await p.locator('.preset-entry .entry-name').allTextContents()).toEqual(['Silk Current']);
      await search.fill('no such thing');
      expect(await p.locator('.preset-dropdown').textContent()).toContain('No matching presets');
      await p.keyboard.press('Escape');
      expect(await p.locator('.preset-dropdown').count()).toBe(0);
      expect(await p.getByTestId('preset-selector').evaluate((el) => el === document.activeElement)).toBe(true);

      await p.getByTestId('preset-selector').click();
      await p.getByRole('heading', { name: 'Kolvane' }).click();
      expect(await p.locator('.preset-dropdown').count()).toBe(0);

      // The search is kept and selected when the list opens again.
      await d.clearSent();
      await p.getByTestId('preset-selector').click();
      expect(await search.evaluate((el: HTMLInputElement) => [el.value, el.selectionStart, el.selectionEnd])).toEqual(['no such thing', 0, 13]);
      await p.keyboard.type('current');
      await p.getByRole('option', { name: /Silk Current/ }).click();
      await p.waitForSelector('.preset-display:has-text("Silk Current")');
      expect(await requests(d)).toEqual([['presetLoad', { id: 'factory:silk-current' }]]);
      expect(await p.locator('.preset-dropdown').count()).toBe(0);
    });
  });

  test('with unsaved changes, choosing another preset asks first; Cancel keeps the state', async () => {
    await withLibrary(async (d) => {
      const p = d.page;
      await p.evaluate(() => ((window as any).__lib.dirty = true));
      await d.inject('presetCatalog', { dirty: true });
      await d.clearSent();
      await p.getByRole('button', { name: 'Next preset' }).click();
      expect(await p.locator('.question').textContent()).toBe('Unsaved changes — load Bass Weight?');
      expect(await p.locator('.question em').textContent()).toBe('Bass Weight');
      await p.getByRole('button', { name: 'Cancel' }).click();
      expect(await requests(d)).toEqual([]);
      expect(await p.getByTestId('preset-selector').textContent()).toBe('FCTGentle Glue *▼');

      await p.getByRole('button', { name: 'Previous preset' }).click();
      await p.getByRole('button', { name: 'Confirm' }).click();
      await p.waitForSelector('.preset-display:has-text("Init")');
      expect(await requests(d)).toEqual([['presetLoad', { id: 'factory:init' }]]);
      expect(await p.getByRole('button', { name: 'Previous preset' }).isDisabled()).toBe(true);
    });
  });

  test('save flow: proposed name, overwrite question, resend with overwrite, errors', async () => {
    await withLibrary(async (d) => {
      const p = d.page;
      await p.getByRole('button', { name: 'Save', exact: true }).click();
      const field = p.getByRole('textbox', { name: 'Save user preset' });
      expect(await field.inputValue()).toBe('Gentle Glue Copy');
      expect(await field.evaluate((el: HTMLInputElement) => [el === document.activeElement, el.selectionStart, el.selectionEnd])).toEqual([true, 0, 16]);

      // Blank names send nothing; an invalid one shows the library's text.
      await d.clearSent();
      await field.fill('   ');
      await field.press('Enter');
      expect(await requests(d)).toEqual([]);
      await field.fill('!!!');
      await p.getByRole('button', { name: 'Save', exact: true }).click();
      await p.waitForSelector('.preset-error');
      expect(await p.locator('.preset-error').textContent()).toBe('Enter a valid preset name.');

      // An existing user preset asks to replace it; Confirm resends with overwrite.
      await d.clearSent();
      await field.fill(' Pad ');
      await field.press('Enter');
      await p.waitForSelector('.question');
      expect(await p.locator('.question').textContent()).toBe('Replace user preset Pad?');
      await p.getByRole('button', { name: 'Confirm' }).click();
      await p.waitForSelector('.preset-display:has-text("Pad")');
      expect(await requests(d)).toEqual([
        ['presetSave', { name: 'Pad', overwrite: false }],
        ['presetSave', { name: 'Pad', overwrite: true }],
      ]);
      expect(await p.locator('.preset-bar.is-save, .preset-bar.is-confirm, .preset-error').count()).toBe(0);
      expect(await p.getByTestId('preset-selector').textContent()).toBe('USRPad▼');

      // Save As starts empty; Escape closes the save bar.
      await p.getByRole('button', { name: 'Save As' }).click();
      expect(await p.getByRole('textbox', { name: 'Save as' }).inputValue()).toBe('');
      expect(await p.evaluate(() => document.activeElement?.getAttribute('placeholder'))).toBe('Preset name');
      await p.keyboard.press('Escape');
      expect(await p.locator('.preset-bar.is-save').count()).toBe(0);
    });
  });

  test('delete: disabled for factory presets, confirmed for user presets', async () => {
    await withLibrary(async (d) => {
      const p = d.page;
      expect(await p.getByRole('button', { name: 'Delete' }).isDisabled()).toBe(true);
      await p.getByTestId('preset-selector').click();
      await p.getByRole('option', { name: /Pad/ }).click();
      await p.waitForSelector('.preset-display:has-text("Pad")');
      await d.clearSent();
      await p.getByRole('button', { name: 'Delete' }).click();
      expect(await p.locator('.question').textContent()).toBe('Delete user preset Pad?');
      await p.getByRole('button', { name: 'Confirm' }).click();
      await p.waitForSelector('.preset-display:has-text("Unsaved")');
      expect(await requests(d)).toEqual([['presetDelete', { id: 'user:Pad' }]]);
      expect(await p.getByTestId('preset-selector').textContent()).toBe('MODUnsaved *▼');
    });
  });

  test('a failed load shows the error in the normal bar until the next success', async () => {
    await withLibrary(async (d) => {
      const p = d.page;
      await d.inject('presetOperationResult', { operation: 'load', ok: false, presetId: '', error: '', needsOverwrite: false });
      expect(await p.locator('.preset-error').textContent()).toBe('Preset operation failed.');
      expect(await p.locator('.preset-error').getAttribute('title')).toBe('Preset operation failed.');
      await p.getByRole('button', { name: 'Next preset' }).click();
      await p.waitForSelector('.preset-display:has-text("Bass Weight")');
      expect(await p.locator('.preset-error').count()).toBe(0);
    });
  });
});
