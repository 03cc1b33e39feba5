// The sound behind a strip's steps: the input and the output of the last pass
// over the loop, a quarter step per column, drawn faintly behind the faders.
import { useLayoutEffect, useRef } from 'preact/hooks';
import {
  COLUMNS_PER_STEP, SCOPE_COLUMNS, SCOPE_FULL, sameColumn, shownColumns, type ScopeColumn, type ScopeStrip, type StripScope,
} from '../../lib/stepscope';
import { useStore, useStoreApi } from '../hooks';

/** Where the columns fall on the canvas, in its own pixels. */
interface Geometry { width: number; height: number; left: number[]; right: number[] }

/**
 * Measures the canvas and the strip's first two step columns (whose
 * backgrounds carry `data-col`), so that each quarter column lands under its
 * step whatever the grid's gaps and the page's zoom. Null while not laid out.
 */
function measure(canvas: HTMLCanvasElement): Geometry | null {
  const grid = canvas.parentElement?.parentElement;
  const box = canvas.getBoundingClientRect();
  const first = grid?.querySelector('[data-col="0"]')?.getBoundingClientRect();
  const second = grid?.querySelector('[data-col="1"]')?.getBoundingClientRect();
  if (!first || !second || box.width <= 0 || box.height <= 0 || first.width <= 0) return null;
  const width = Math.max(1, Math.round(box.width * window.devicePixelRatio));
  const height = Math.max(1, Math.round(box.height * window.devicePixelRatio));
  const scale = width / box.width;
  const pitch = second.left - first.left;
  const quarter = first.width / COLUMNS_PER_STEP;
  // A quarter's edges within its step; a step's last quarter ends where the step does.
  const at = (step: number, q: number) => Math.round((first.left - box.left + step * pitch + q * quarter) * scale);
  const left: number[] = [];
  const right: number[] = [];
  for (let c = 0; c < SCOPE_COLUMNS; c++) {
    const step = Math.floor(c / COLUMNS_PER_STEP);
    const q = c % COLUMNS_PER_STEP;
    left.push(at(step, q));
    right.push(at(step, q + 1));
  }
  return { width, height, left, right };
}

interface Tones { pre: string; post: string }

/** Clears one column and draws its two bars, the input's under the output's. */
function drawColumn(ctx: CanvasRenderingContext2D, g: Geometry, c: number, col: ScopeColumn | null, tones: Tones) {
  const x = Math.max(0, g.left[c]);
  const w = Math.min(g.width, g.right[c]) - x;
  if (w <= 0) return;
  ctx.clearRect(x, 0, w, g.height);
  if (!col) return;
  const mid = g.height / 2;
  const half = g.height / 2 - 1;
  const bar = (lo: number, hi: number, tone: string) => {
    const top = Math.floor(mid - (hi / SCOPE_FULL) * half);
    const bottom = Math.ceil(mid - (lo / SCOPE_FULL) * half);
    ctx.fillStyle = tone;
    ctx.fillRect(x, top, w, Math.max(1, bottom - top));
  };
  bar(col[0], col[1], tones.pre);
  bar(col[2], col[3], tones.post);
}

/**
 * One canvas behind a strip's faders. It never renders for new sound: it
 * hears of it through the store's live channel and redraws only the columns
 * that changed (a small repaint), and only while shown. The canvas says how
 * many columns it shows in `data-columns`.
 */
export function StepScope(p: { strip: ScopeStrip; length: number; tone: string; style: preact.JSX.CSSProperties }) {
  const store = useStoreApi();
  const show = useStore((s) => s.showSound[p.strip]);
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const { strip, length } = p;
  useLayoutEffect(() => {
    const canvas = canvasRef.current;
    const ctx = canvas?.getContext('2d');
    if (!show || !canvas || !ctx) return;
    const limit = shownColumns(length);
    let geometry: Geometry | null = null;
    let tones: Tones = { pre: '', post: '' };
    let shown: StripScope | null = null;
    const drawn: (ScopeColumn | null)[] = Array(SCOPE_COLUMNS).fill(null);
    let count = -1;
    const draw = (all: boolean) => {
      const scope = store.get().stepScopes[strip];
      if (!all && scope === shown) return;
      if (!geometry) {
        geometry = measure(canvas);
        if (!geometry) return;
        // A new size clears the canvas: everything is drawn again.
        canvas.width = geometry.width;
        canvas.height = geometry.height;
        drawn.fill(null);
        const style = getComputedStyle(canvas);
        tones = { pre: style.getPropertyValue('--scope-pre').trim(), post: style.getPropertyValue('--scope-post').trim() };
      }
      shown = scope;
      let n = 0;
      for (let c = 0; c < SCOPE_COLUMNS; c++) {
        const want = c < limit ? scope[c] : null;
        if (want) n++;
        if (sameColumn(want, drawn[c])) continue;
        drawColumn(ctx, geometry, c, want, tones);
        drawn[c] = want;
      }
      if (n !== count) {
        count = n;
        canvas.setAttribute('data-columns', String(n));
      }
    };
    const remeasure = () => {
      geometry = null;
      draw(true);
    };
    const resizes = new ResizeObserver(remeasure);
    resizes.observe(canvas);
    // The page's zoom follows the window: the canvas keeps its layout size but not its pixels.
    window.addEventListener('resize', remeasure);
    draw(true);
    const off = store.onLive('stepScopes', () => draw(false));
    return () => {
      off();
      resizes.disconnect();
      window.removeEventListener('resize', remeasure);
    };
  }, [store, strip, length, show]);
  if (!show) return null;
  return (
    <div class={`step-scope scope-${p.tone}`} style={p.style} aria-hidden="true">
      <canvas ref={canvasRef} />
    </div>
  );
}
