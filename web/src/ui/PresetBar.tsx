// The preset bar: the current preset with previous/next, a searchable list,
// and the save, overwrite, load and delete flows. Its local state is never
// sent; every request goes out through the page store.
import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import {
  MAX_NAME, actOnResult, askDelete, barFace, canDelete, canNext, canPrevious, cancelPending, choosePreset, closeSave,
  commitSave, confirmPending, currentPreset, displayName, entryNote, groupPresets, initialBar, openSave, questionParts,
  sourceBadge, stepPreset, type BarState, type Flow,
} from '../lib/presets';
import { useStore, useStoreApi } from './hooks';

const CATALOG_REQUEST_MS = 600;

function ErrorText({ text }: { text: string }) {
  return text ? (
    <span class="preset-error" role="alert" title={text}>
      {text}
    </span>
  ) : null;
}

export function PresetBar() {
  const store = useStoreApi();
  const catalog = useStore((s) => s.catalog);
  const result = useStore((s) => s.presetResult);
  const [bar, setBar] = useState<BarState>(initialBar);
  const barRef = useRef(bar);
  barRef.current = bar;
  const selectorRef = useRef<HTMLDivElement>(null);
  const searchRef = useRef<HTMLInputElement>(null);
  const nameRef = useRef<HTMLInputElement>(null);
  const selectorBtn = useRef<HTMLButtonElement>(null);

  const run = (f: Flow) => {
    setBar(f.bar);
    if (f.send) store.sendPresetRequest(f.send);
  };

  useEffect(() => {
    const t = setTimeout(() => store.requestPresetListOnce(), CATALOG_REQUEST_MS);
    return () => clearTimeout(t);
  }, [store]);

  useEffect(() => {
    if (!result) return;
    setBar((b) => actOnResult(b, result));
    store.forgetPresetResult(result);
  }, [result, store]);

  // A press anywhere outside the selector closes the list.
  useEffect(() => {
    if (!bar.open) return;
    const onDown = (e: PointerEvent) => {
      if (selectorRef.current && !selectorRef.current.contains(e.target as Node)) setBar((b) => ({ ...b, open: false }));
    };
    document.addEventListener('pointerdown', onDown, true);
    return () => document.removeEventListener('pointerdown', onDown, true);
  }, [bar.open]);
  // The search takes the keyboard as the list opens, before the next paint, so that keys typed
  // right after the click land in it. Its text stays between openings; selecting it lets typing
  // replace it.
  useLayoutEffect(() => {
    if (!bar.open) return;
    searchRef.current?.focus();
    searchRef.current?.select();
  }, [bar.open]);

  const face = barFace(bar);
  useLayoutEffect(() => {
    if (face === 'save' && nameRef.current) {
      nameRef.current.focus();
      nameRef.current.select();
    }
  }, [face]);

  const dirty = catalog.dirty;
  const cur = currentPreset(catalog);

  if (face === 'confirm' && bar.confirm) {
    const [before, name, after] = questionParts(bar.confirm);
    return (
      <div class="preset-bar is-confirm" role="region" aria-label="Presets">
        <span class="confirm-mark" aria-hidden="true">!</span>
        <span class="question" role="alert">
          {before}
          <em>{name}</em>
          {after}
        </span>
        <span class="preset-actions">
          <button type="button" class="btn confirm-yes" onClick={() => run(confirmPending(barRef.current))}>Confirm</button>
          <button type="button" class="btn" onClick={() => setBar(cancelPending(barRef.current))}>Cancel</button>
        </span>
      </div>
    );
  }

  if (face === 'save') {
    const commit = () => run(commitSave(barRef.current));
    return (
      <div class="preset-bar is-save" role="region" aria-label="Presets">
        <label class="save-label" for="preset-name-field">{bar.saveMode === 'save' ? 'Save user preset' : 'Save as'}</label>
        <input
          id="preset-name-field"
          ref={nameRef}
          class="text-field preset-name-field"
          type="text"
          maxLength={MAX_NAME}
          placeholder="Preset name"
          spellcheck={false}
          autoComplete="off"
          value={bar.name}
          onInput={(e) => setBar({ ...barRef.current, name: (e.currentTarget as HTMLInputElement).value.slice(0, MAX_NAME) })}
          onKeyDown={(e) => {
            if (e.key === 'Enter') {
              e.preventDefault();
              commit();
            } else if (e.key === 'Escape') {
              e.preventDefault();
              setBar(closeSave(barRef.current));
            }
          }}
        />
        <ErrorText text={bar.error} />
        <span class="preset-actions">
          <button type="button" class="btn icon-btn save-ok" title="Save" aria-label="Save" onClick={commit}>✓</button>
          <button type="button" class="btn icon-btn" title="Cancel" aria-label="Cancel" onClick={() => setBar(closeSave(barRef.current))}>×</button>
        </span>
      </div>
    );
  }

  const groups = groupPresets(catalog.presets, bar.search);
  const badge = sourceBadge(catalog);
  return (
    <div class="preset-bar" role="region" aria-label="Presets">
      <span class="preset-label">PRESET</span>
      <button type="button" class="btn icon-btn" title="Previous preset" aria-label="Previous preset" disabled={!canPrevious(catalog)} onClick={() => run(stepPreset(barRef.current, catalog, -1))}>◀</button>
      <div
        class="preset-selector"
        ref={selectorRef}
        onKeyDown={(e) => {
          if (e.key === 'Escape' && barRef.current.open) {
            e.preventDefault();
            setBar({ ...barRef.current, open: false });
            selectorBtn.current?.focus();
          }
        }}
      >
        <button
          ref={selectorBtn}
          type="button"
          class={`btn preset-current ${dirty ? 'is-unsaved' : ''} ${bar.open ? 'is-open' : ''}`}
          aria-haspopup="listbox"
          aria-expanded={bar.open}
          title={cur?.description || undefined}
          data-testid="preset-selector"
          onClick={() => setBar({ ...barRef.current, open: !barRef.current.open })}
        >
          <span class={`preset-badge badge-${badge.toLowerCase()}`}>{badge}</span>
          <span class="preset-display">
            {displayName(catalog)}
            {dirty ? ' *' : ''}
          </span>
          <span class="caret" aria-hidden="true">▼</span>
        </button>
        {bar.open && (
          <div class="preset-dropdown">
            <input
              ref={searchRef}
              class="text-field preset-search"
              type="search"
              aria-label="Search presets"
              placeholder="Search presets…"
              spellcheck={false}
              autoComplete="off"
              value={bar.search}
              onInput={(e) => setBar({ ...barRef.current, search: (e.currentTarget as HTMLInputElement).value })}
            />
            <div class="preset-list" role="listbox" aria-label="Presets">
              {groups.length === 0 && <div class="preset-empty">No matching presets</div>}
              {groups.map((g) => (
                <div class="preset-group" role="group" aria-label={g.title}>
                  <div class="preset-group-title">{g.title}</div>
                  {g.presets.map((e) => (
                    <button
                      type="button"
                      role="option"
                      aria-selected={e.id === catalog.currentPresetId}
                      class={`preset-entry ${e.id === catalog.currentPresetId ? 'is-current' : ''}`}
                      title={e.description || undefined}
                      onClick={() => run(choosePreset(barRef.current, catalog, e.id))}
                    >
                      <span class="entry-name">{e.name}</span>
                      <span class="entry-note">{entryNote(e)}</span>
                    </button>
                  ))}
                </div>
              ))}
            </div>
          </div>
        )}
      </div>
      <button type="button" class="btn icon-btn" title="Next preset" aria-label="Next preset" disabled={!canNext(catalog)} onClick={() => run(stepPreset(barRef.current, catalog, 1))}>▶</button>
      <span class="preset-actions">
        <button type="button" class="btn" title="Save user preset" onClick={() => setBar(openSave(barRef.current, catalog, 'save'))}>Save</button>
        <button type="button" class="btn" title="Save as a new user preset" onClick={() => setBar(openSave(barRef.current, catalog, 'saveas'))}>Save As</button>
        <button type="button" class="btn danger" title="Delete the current user preset" disabled={!canDelete(catalog)} onClick={() => setBar(askDelete(barRef.current, catalog))}>Delete</button>
      </span>
      <ErrorText text={bar.error} />
    </div>
  );
}
