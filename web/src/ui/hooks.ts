import { createContext } from 'preact';
import { useContext, useEffect, useReducer, useRef } from 'preact/hooks';
import type { PageState, PageStore } from '../state/store';

export const StoreContext = createContext<PageStore | null>(null);

export function useStoreApi(): PageStore {
  const s = useContext(StoreContext);
  if (!s) throw new Error('page store missing');
  return s;
}

/** Subscribes a component to one selected slice of the page state. */
export function useStore<T>(select: (s: PageState) => T): T {
  const store = useStoreApi();
  const [, bump] = useReducer((x: number) => x + 1, 0);
  const selRef = useRef(select);
  selRef.current = select;
  const value = select(store.get());
  const valueRef = useRef(value);
  valueRef.current = value;
  useEffect(() => {
    const check = () => {
      const next = selRef.current(store.get());
      if (!Object.is(next, valueRef.current)) bump(0);
    };
    check();
    return store.subscribe(check);
  }, [store]);
  return value;
}

export const useParam = <T extends number | boolean>(id: string) => useStore((s) => s.params[id] as T);
