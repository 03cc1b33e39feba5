import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { UI_SCALES, VERSION, clamp01 } from '../lib/constants';
import { tempoText } from '../lib/format';
import { activeScale } from '../lib/widgets';
import type { Levels } from '../state/store';
import { useStore, useStoreApi } from './hooks';

function useWindowHeight(): number {
  const [h, setH] = useState(() => window.innerHeight);
  useEffect(() => {
    const on = () => setH(window.innerHeight);
    window.addEventListener('resize', on);
    return () => window.removeEventListener('resize', on);
  }, []);
  return h;
}

/**
 * One meter. It follows its level by setting its own fill's scale, without
 * rendering, and only when the fill would cover a different number of the
 * screen's pixels: the web engine repaints in software whatever the page
 * touches, so a level that moved by less than a pixel touches nothing. The
 * track's width in pixels is read when the page starts and after the window
 * (and with it the page's zoom) changed, not on every tick.
 */
function LevelBar({ label, level }: { label: string; level: keyof Levels }) {
  const store = useStoreApi();
  const meter = useRef<HTMLDivElement>(null);
  const track = useRef<HTMLSpanElement>(null);
  const fill = useRef<HTMLSpanElement>(null);
  useLayoutEffect(() => {
    // The track's width in the screen's pixels; 0 until it has been measured with a size (the
    // page can start before its style sheet applies, and a resize measures it again).
    let pixels = 0;
    let shown = -1;
    const show = () => {
      if (!meter.current || !fill.current || !track.current) return;
      if (pixels === 0) pixels = Math.round(track.current.getBoundingClientRect().width * window.devicePixelRatio);
      const v = clamp01(store.get().levels[level]);
      const scale = pixels > 0 ? Math.round(v * pixels) / pixels : v;
      if (scale === shown) return;
      shown = scale;
      fill.current.style.transform = `scaleX(${scale})`;
      meter.current.setAttribute('aria-valuenow', String(v));
    };
    // Measured at the next level, once the page has taken the window's new zoom.
    const resized = () => {
      pixels = 0;
      shown = -1;
    };
    show();
    window.addEventListener('resize', resized);
    const off = store.onLive('levels', show);
    return () => {
      off();
      window.removeEventListener('resize', resized);
    };
  }, [store, level]);
  return (
    <div ref={meter} class="level" role="meter" aria-label={label} aria-valuemin={0} aria-valuemax={1}>
      <span class="level-label">{label}</span>
      <span ref={track} class="level-track">
        <span ref={fill} class="level-fill" />
      </span>
    </div>
  );
}

function SizeSelector() {
  const store = useStoreApi();
  const lit = activeScale(useWindowHeight());
  const largest = useStore((s) => s.largestScale);
  return (
    <div class="size" role="group" aria-label="Window size">
      <span class="size-label">SIZE</span>
      {UI_SCALES.filter((s) => s <= largest + 1e-6).map((s) => (
        <button type="button" class={`btn size-btn ${lit === s ? 'is-on' : ''}`} aria-pressed={lit === s} onClick={() => store.requestScale(s)}>
          {Math.round(s * 100)}
        </button>
      ))}
    </div>
  );
}

/** Undo and redo, named after the step they would take back or bring back. */
function HistoryButtons() {
  const store = useStoreApi();
  const h = useStore((s) => s.history);
  return (
    <div class="history" role="group" aria-label="Edit history">
      <button type="button" class="btn history-btn" aria-label="Undo" title={h.canUndo ? `Undo ${h.undoName}` : 'Nothing to undo'} disabled={!h.canUndo} onClick={() => store.undo()}>
        ↶
      </button>
      <button type="button" class="btn history-btn" aria-label="Redo" title={h.canRedo ? `Redo ${h.redoName}` : 'Nothing to redo'} disabled={!h.canRedo} onClick={() => store.redo()}>
        ↷
      </button>
    </div>
  );
}

export function Header() {
  const connected = useStore((s) => s.connected);
  const bpm = useStore((s) => s.bpm);
  return (
    <header class="header">
      <div class="header-left">
        <span class="badge">BETA</span>
        <span class={`status ${connected ? 'is-connected' : ''}`} data-testid="link-status">
          {connected ? '● connected' : '○ standalone'}
        </span>
        <span class="tempo" data-testid="tempo">{tempoText(bpm)}</span>
      </div>
      <div class="header-title">
        <h1>Kolvane</h1>
        <span class="version">v{VERSION}</span>
      </div>
      <div class="header-right">
        {connected && <HistoryButtons />}
        {connected && <SizeSelector />}
        <div class="levels">
          <LevelBar label="In L" level="inputL" />
          <LevelBar label="In R" level="inputR" />
          <LevelBar label="Out L" level="outputL" />
          <LevelBar label="Out R" level="outputR" />
        </div>
      </div>
    </header>
  );
}
