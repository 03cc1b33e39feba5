// Preset catalogue rules and the preset bar's local flows. Everything here is
// plain data in, plain data out: the bar component only renders the state and
// sends the request a flow returns.

export interface PresetEntry {
  id: string;
  name: string;
  source: string;
  category: string;
  author: string;
  description: string;
  readOnly: boolean;
}

export interface PresetResult {
  operation: string;
  ok: boolean;
  presetId: string;
  error: string;
  needsOverwrite: boolean;
}

export interface Catalog {
  presets: PresetEntry[];
  currentPresetId: string;
  dirty: boolean;
}

const isObj = (p: unknown): p is Record<string, unknown> => p !== null && typeof p === 'object' && !Array.isArray(p);
const str = (v: unknown) => (typeof v === 'string' ? v : '');

/** A catalogue row as the page uses it; rows without a text id are dropped. */
export function readPresetEntry(v: unknown): PresetEntry | null {
  if (!isObj(v) || typeof v.id !== 'string' || v.id === '') return null;
  const source = str(v.source) || (v.id.startsWith('user:') ? 'user' : 'factory');
  return {
    id: v.id,
    name: str(v.name),
    source,
    category: str(v.category),
    author: str(v.author),
    description: str(v.description),
    readOnly: typeof v.readOnly === 'boolean' ? v.readOnly : source !== 'user',
  };
}

/** Applies a "presetCatalog" payload: each field only when it has the right type. */
export function applyCatalog(prev: Catalog, payload: unknown): Catalog {
  if (!isObj(payload)) return prev;
  const next = { ...prev };
  if (Array.isArray(payload.presets)) {
    next.presets = payload.presets.map(readPresetEntry).filter((e): e is PresetEntry => e !== null);
  }
  if (typeof payload.currentPresetId === 'string') next.currentPresetId = payload.currentPresetId;
  if (typeof payload.dirty === 'boolean') next.dirty = payload.dirty;
  return next;
}

export function readPresetResult(payload: unknown): PresetResult | null {
  if (!isObj(payload)) return null;
  return {
    operation: str(payload.operation),
    ok: payload.ok === true,
    presetId: str(payload.presetId),
    error: str(payload.error),
    needsOverwrite: payload.needsOverwrite === true,
  };
}

// ---- derived ---------------------------------------------------------------

export const isUserPreset = (e: PresetEntry) => e.source === 'user';

export function currentPreset(c: Catalog): PresetEntry | undefined {
  return c.presets.find((e) => e.id === c.currentPresetId);
}

export function displayName(c: Catalog): string {
  const cur = currentPreset(c);
  if (cur && cur.name) return cur.name;
  return c.dirty ? 'Unsaved' : 'Init';
}

export type Badge = 'USR' | 'FCT' | 'MOD';
export function sourceBadge(c: Catalog): Badge {
  const cur = currentPreset(c);
  return !cur ? 'MOD' : isUserPreset(cur) ? 'USR' : 'FCT';
}

/** Index of the current preset in the catalogue, or -1. */
export const presetPosition = (c: Catalog) => c.presets.findIndex((e) => e.id === c.currentPresetId);
export const canPrevious = (c: Catalog) => presetPosition(c) > 0;
export function canNext(c: Catalog): boolean {
  const i = presetPosition(c);
  return i >= 0 && i < c.presets.length - 1;
}
export const canDelete = (c: Catalog) => {
  const cur = currentPreset(c);
  return cur !== undefined && !cur.readOnly;
};

export function matchesSearch(e: PresetEntry, search: string): boolean {
  const q = search.trim().toLowerCase();
  if (!q) return true;
  return `${e.name} ${e.category} ${e.author}`.toLowerCase().includes(q);
}

export interface PresetGroup {
  title: string;
  presets: PresetEntry[];
}

/** Matching presets grouped in order of first appearance: factory by category, users together. */
export function groupPresets(presets: readonly PresetEntry[], search: string): PresetGroup[] {
  const groups = new Map<string, PresetGroup>();
  for (const e of presets) {
    if (!matchesSearch(e, search)) continue;
    const user = isUserPreset(e);
    const key = user ? 'user' : `factory:${e.category}`;
    let g = groups.get(key);
    if (!g) {
      g = { title: user ? 'USER PRESETS' : `FACTORY / ${e.category}`, presets: [] };
      groups.set(key, g);
    }
    g.presets.push(e);
  }
  return [...groups.values()];
}

/** Text at the right of a list entry. */
export const entryNote = (e: PresetEntry) => (isUserPreset(e) ? 'USER' : e.author);

// ---- bar flows ---------------------------------------------------------------

export type SaveMode = 'save' | 'saveas';
export type Confirmation =
  | { kind: 'load'; id: string; name: string }
  | { kind: 'delete'; id: string; name: string }
  | { kind: 'overwrite'; name: string };

export interface BarState {
  open: boolean;
  search: string;
  saveMode: SaveMode | null;
  name: string;
  confirm: Confirmation | null;
  error: string;
}

export const initialBar: BarState = { open: false, search: '', saveMode: null, name: '', confirm: null, error: '' };

export type PresetRequest =
  | { name: 'presetLoad'; payload: { id: string } }
  | { name: 'presetSave'; payload: { name: string; overwrite: boolean } }
  | { name: 'presetDelete'; payload: { id: string } };

export interface Flow {
  bar: BarState;
  send?: PresetRequest;
}

export const MAX_NAME = 64;
export const FAILED_TEXT = 'Preset operation failed.';

export type Face = 'confirm' | 'save' | 'normal';
export const barFace = (b: BarState): Face => (b.confirm ? 'confirm' : b.saveMode ? 'save' : 'normal');

/** Choosing a preset from the list or with previous/next: asks first when the state is modified. */
export function choosePreset(bar: BarState, c: Catalog, id: string): Flow {
  const closed = { ...bar, open: false };
  const entry = c.presets.find((e) => e.id === id);
  if (!entry) return { bar: closed };
  if (c.dirty) return { bar: { ...closed, confirm: { kind: 'load', id, name: entry.name } } };
  return { bar: closed, send: { name: 'presetLoad', payload: { id } } };
}

export function stepPreset(bar: BarState, c: Catalog, delta: -1 | 1): Flow {
  const i = presetPosition(c);
  if (i < 0) return { bar };
  const target = c.presets[i + delta];
  return target ? choosePreset(bar, c, target.id) : { bar };
}

/** The name the save bar proposes. */
export function proposedName(c: Catalog, mode: SaveMode): string {
  if (mode === 'saveas') return '';
  const cur = currentPreset(c);
  if (!cur) return '';
  const name = isUserPreset(cur) ? cur.name : `${cur.name} Copy`;
  return name.slice(0, MAX_NAME);
}

export function openSave(bar: BarState, c: Catalog, mode: SaveMode): BarState {
  return { ...bar, open: false, saveMode: mode, name: proposedName(c, mode), error: '' };
}

export function closeSave(bar: BarState): BarState {
  return { ...bar, saveMode: null, name: '' };
}

export function commitSave(bar: BarState): Flow {
  const name = bar.name.trim();
  if (!name) return { bar };
  return { bar, send: { name: 'presetSave', payload: { name, overwrite: false } } };
}

export function askDelete(bar: BarState, c: Catalog): BarState {
  const cur = currentPreset(c);
  if (!cur || cur.readOnly) return bar;
  return { ...bar, open: false, confirm: { kind: 'delete', id: cur.id, name: cur.name } };
}

export function confirmPending(bar: BarState): Flow {
  const c = bar.confirm;
  const closed = { ...bar, confirm: null };
  if (!c) return { bar };
  switch (c.kind) {
    case 'load': return { bar: closed, send: { name: 'presetLoad', payload: { id: c.id } } };
    case 'delete': return { bar: closed, send: { name: 'presetDelete', payload: { id: c.id } } };
    case 'overwrite': return { bar: closed, send: { name: 'presetSave', payload: { name: c.name, overwrite: true } } };
  }
}

export const cancelPending = (bar: BarState): BarState => ({ ...bar, confirm: null });

/** Reacts to a "presetOperationResult". */
export function actOnResult(bar: BarState, r: PresetResult): BarState {
  if (r.needsOverwrite) {
    // The save bar stays open behind the question; a result that arrives
    // without it still names the preset from its id.
    const name = bar.name.trim() || (r.presetId.startsWith('user:') ? r.presetId.slice(5) : r.presetId);
    return { ...bar, confirm: { kind: 'overwrite', name } };
  }
  if (r.ok) return { ...bar, saveMode: null, name: '', confirm: null, error: '' };
  return { ...bar, error: r.error || FAILED_TEXT };
}

export function questionParts(c: Confirmation): [string, string, string] {
  switch (c.kind) {
    case 'load': return ['Unsaved changes — load ', c.name, '?'];
    case 'delete': return ['Delete user preset ', c.name, '?'];
    case 'overwrite': return ['Replace user preset ', c.name, '?'];
  }
}
