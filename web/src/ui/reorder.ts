// Drag-to-reorder shared by the overview tiles and the module tabs.
import { useState } from 'preact/hooks';
import type { ModuleKind } from '../lib/constants';
import { dropReorder } from '../lib/taborder';
import type { PageStore } from '../state/store';

export interface Reorder {
  dragging: ModuleKind | null;
  over: ModuleKind | null;
  props(module: ModuleKind): Record<string, unknown>;
}

export function useReorder(store: PageStore): Reorder {
  const [dragging, setDragging] = useState<ModuleKind | null>(null);
  const [over, setOver] = useState<ModuleKind | null>(null);
  const end = () => {
    setDragging(null);
    setOver(null);
  };
  return {
    dragging,
    over,
    props: (module) => ({
      draggable: true,
      onDragStart: (e: DragEvent) => {
        setDragging(module);
        e.dataTransfer?.setData('text/plain', module);
        if (e.dataTransfer) e.dataTransfer.effectAllowed = 'move';
      },
      onDragOver: (e: DragEvent) => {
        if (!dragging) return;
        e.preventDefault();
        if (e.dataTransfer) e.dataTransfer.dropEffect = 'move';
        if (module !== dragging && over !== module) setOver(module);
      },
      onDragLeave: () => {
        if (over === module) setOver(null);
      },
      onDrop: (e: DragEvent) => {
        e.preventDefault();
        const from = dragging ?? (e.dataTransfer?.getData('text/plain') as ModuleKind | undefined) ?? null;
        if (from) {
          const next = dropReorder(store.get().tabOrder, from, module);
          if (next) store.setTabOrder(next);
        }
        end();
      },
      onDragEnd: end,
    }),
  };
}
