import { useEffect } from 'preact/hooks';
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

function Page() {
  const store = useStoreApi();
  const tab = useStore((s) => s.tab);
  const reorder = useReorder(store);
  useZoom();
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
