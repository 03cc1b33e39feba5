// Module order: drag-and-drop reordering and the text form the native side uses.
import { MODULE_KINDS, type ModuleKind } from './constants';

/**
 * Order after dropping `dragged` onto `target`: the dragged module takes the
 * index the target had before the dragged one was removed. Null when nothing
 * changes or the result would not hold the four modules once each.
 */
export function dropReorder(order: readonly ModuleKind[], dragged: ModuleKind, target: ModuleKind): ModuleKind[] | null {
  if (dragged === target) return null;
  const to = order.indexOf(target);
  if (to < 0 || !order.includes(dragged)) return null;
  const next = order.filter((m) => m !== dragged);
  next.splice(to, 0, dragged);
  return isCompleteOrder(next) ? next : null;
}

export function isCompleteOrder(order: readonly string[]): order is ModuleKind[] {
  return order.length === 4 && new Set(order).size === 4 && order.every((m) => (MODULE_KINDS as readonly string[]).includes(m));
}

export function tabOrderToText(order: readonly ModuleKind[]): string {
  return order.join(',');
}

/** Parses a native tab order; null unless it names the four modules once each. */
export function parseTabOrder(text: unknown): ModuleKind[] | null {
  if (typeof text !== 'string') return null;
  const names = text.split(',').map((s) => s.trim().toLowerCase());
  return isCompleteOrder(names) ? names : null;
}
