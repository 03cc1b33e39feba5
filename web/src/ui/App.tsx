import { useEffect } from 'preact/hooks';
import { historyKey, isMac, isTextEntry } from '../lib/keys';
import { pageZoom } from '../lib/widgets';
import type { PageStore } from '../state/store';
import { Header } from './Header';
import { StoreContext, useStore, useStoreApi } from './hooks';
import { Overview } from './Overview';
import { PresetBar } from './PresetBar';
import { EnvelopePanel } from './panels/EnvelopePanel';
import { ModulePanel } from './panels/ModulePanel';
import { useReorder } from './reorder';
import { TabBar } from './TabBar';
import { Transport } from './Transport';

/** Scales the fixed 920 x 1050 layout to the window at every editor size. */
function useZoom() {
  useEffect(() => {
    const apply = () => {
      (document.documentElement.style as CSSStyleDeclaration & { zoom: string }).zoom = String(pageZoom(window.innerHeight));
    };
    apply();
    window.addEventListener('resize', apply);
    return () => window.removeEventListener('resize', apply);
  }, []);
}

/**
 * The web view draws the page at the desktop's scale on its own (on Linux, GTK's), which the window
 * around it cannot know: the page says so when it is not 1, and again whenever it changes, so that
 * the window can take the size that scale needs.
 */
function useDisplayScaleReport(store: PageStore) {
  useEffect(() => {
    let query: MediaQueryList | undefined;
    const watch = () => {
      query?.removeEventListener('change', changed);
      query = window.matchMedia(`(resolution: ${window.devicePixelRatio}dppx)`);
      query.addEventListener('change', changed);
    };
    const changed = () => {
      store.reportDisplayScale(window.devicePixelRatio);
      watch();
    };
    if (window.devicePixelRatio !== 1) store.reportDisplayScale(window.devicePixelRatio);
    watch();
    return () => query?.removeEventListener('change', changed);
  }, [store]);
}

/**
 * A held pointer makes one undo step of everything it changes; Ctrl+Z and
 * Ctrl+Shift+Z / Ctrl+Y outside text fields undo and redo. Other keys are
 * neither handled nor stopped here.
 */
function useEditHistory(store: PageStore) {
  useEffect(() => {
    const down = () => store.pointerDown();
    const up = () => store.pointerUp();
    const mac = isMac(navigator.platform);
    const key = (e: KeyboardEvent) => {
      if (isTextEntry(e.target)) return;
      const action = historyKey(e, mac);
      if (!action) return;
      e.preventDefault();
      if (e.repeat) return;
      if (action === 'undo') store.undo();
      else store.redo();
    };
    document.addEventListener('pointerdown', down, true);
    window.addEventListener('pointerup', up, true);
    window.addEventListener('pointercancel', up, true);
    window.addEventListener('blur', up);
    window.addEventListener('keydown', key);
    return () => {
      document.removeEventListener('pointerdown', down, true);
      window.removeEventListener('pointerup', up, true);
      window.removeEventListener('pointercancel', up, true);
      window.removeEventListener('blur', up);
      window.removeEventListener('keydown', key);
    };
  }, [store]);
}

function Page() {
  const store = useStoreApi();
  const tab = useStore((s) => s.tab);
  const reorder = useReorder(store);
  useZoom();
  useEditHistory(store);
  useDisplayScaleReport(store);
  return (
    <div class="page">
      <Header />
      <PresetBar />
      <Transport />
      <Overview reorder={reorder} />
      <TabBar reorder={reorder} />
      <main class="tab-panel">{tab === 'envelope' ? <EnvelopePanel /> : <ModulePanel key={tab} module={tab} />}</main>
    </div>
  );
}

export function App({ store }: { store: PageStore }) {
  return (
    <StoreContext.Provider value={store}>
      <Page />
    </StoreContext.Provider>
  );
}
