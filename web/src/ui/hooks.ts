import { createContext } from 'preact';
import { useContext, useEffect, useReducer, useRef } from 'preact/hooks';
import type { LiveKey, PageState, PageStore } from '../state/store';

export const StoreContext = createContext<PageStore | null>(null);

export function useStoreApi(): PageStore {
  const s = useContext(StoreContext);
  if (!s) throw new Error('page store missing');
  return s;
}

/**
 * Subscribes a component to one selected slice of the page state: it renders
 * again only when the slice changes. A selector that builds a fresh object
 * each time passes an `equal` that compares what it shows. A slice that reads
 * a live part of the state (see `LiveKey`) names it as `live`, to hear of its
 * changes too.
 */
export function useStore<T>(select: (s: PageState) => T, equal: (a: T, b: T) => boolean = Object.is, live?: LiveKey): T {
  const store = useStoreApi();
  const [, bump] = useReducer((x: number) => x + 1, 0);
  const selRef = useRef(select);
  selRef.current = select;
  const equalRef = useRef(equal);
  equalRef.current = equal;
  const value = select(store.get());
  const valueRef = useRef(value);
  valueRef.current = value;
  useEffect(() => {
    const check = () => {
      const next = selRef.current(store.get());
      if (!equalRef.current(next, valueRef.current)) bump(0);
    };
    check();
    const offs = [store.subscribe(check)];
    if (live) offs.push(store.onLive(live, check));
    return () => offs.forEach((off) => off());
  }, [store, live]);
  return value;
}

export const useParam = <T extends number | boolean>(id: string) => useStore((s) => s.params[id] as T);
