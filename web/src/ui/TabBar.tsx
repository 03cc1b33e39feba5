import { MODULE_TITLES } from '../lib/constants';
import { useStore, useStoreApi } from './hooks';
import { Padlock } from './icons';
import type { Reorder } from './reorder';

export function TabBar({ reorder }: { reorder: Reorder }) {
  const store = useStoreApi();
  const order = useStore((s) => s.tabOrder);
  const tab = useStore((s) => s.tab);
  return (
    <nav class="tabbar" role="tablist" aria-label="Modules">
      {order.map((m) => (
        <button
          key={m}
          type="button"
          role="tab"
          aria-selected={tab === m}
          data-module={m}
          class={['tab', `tab-${m}`, tab === m && 'is-selected', reorder.dragging === m && 'is-dragging', reorder.over === m && 'is-drop-target'].filter(Boolean).join(' ')}
          onClick={() => store.selectTab(m)}
          {...reorder.props(m)}
        >
          {MODULE_TITLES[m]}
        </button>
      ))}
      <span class="tab-divider" aria-hidden="true" />
      <button
        type="button"
        role="tab"
        aria-selected={tab === 'envelope'}
        class={`tab tab-envelope ${tab === 'envelope' ? 'is-selected' : ''}`}
        title="Envelope is a modulator and is pinned at the end of the chain"
        onClick={() => store.selectTab('envelope')}
      >
        <Padlock />
        Envelope
      </button>
    </nav>
  );
}
