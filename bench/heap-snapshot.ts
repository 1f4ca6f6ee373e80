// Reading Chromium's heap snapshots: each object's kind, what holds it, and
// which objects a later snapshot holds that an earlier one did not.
import type { CDPSession } from '@playwright/test';

interface HeapSnapshotJson {
  snapshot: { meta: { node_fields: string[]; node_types: [string[], ...unknown[]]; edge_fields: string[]; edge_types: [string[], ...unknown[]] } };
  nodes: number[];
  edges: number[];
  strings: string[];
}

/** A heap snapshot read enough to name each object's kind and what holds it. */
export class HeapSnapshot {
  readonly ids = new Set<number>();
  private readonly snap: HeapSnapshotJson;
  private readonly width: number;
  private readonly f: Record<'type' | 'name' | 'id' | 'self_size' | 'edge_count', number>;
  /** Per node (by index / width): its retainers as [node index, edge index] pairs. */
  private readonly retainers: [number, number][][];

  constructor(snap: HeapSnapshotJson) {
    this.snap = snap;
    const fields = snap.snapshot.meta.node_fields;
    this.width = fields.length;
    this.f = {
      type: fields.indexOf('type'), name: fields.indexOf('name'), id: fields.indexOf('id'),
      self_size: fields.indexOf('self_size'), edge_count: fields.indexOf('edge_count'),
    };
    const ew = snap.snapshot.meta.edge_fields.length;
    const toAt = snap.snapshot.meta.edge_fields.indexOf('to_node');
    const count = snap.nodes.length / this.width;
    this.retainers = Array.from({ length: count }, () => []);
    let edge = 0;
    for (let n = 0; n < count; n++) {
      this.ids.add(snap.nodes[n * this.width + this.f.id]!);
      const edges = snap.nodes[n * this.width + this.f.edge_count]!;
      for (let e = 0; e < edges; e++, edge += ew) this.retainers[snap.edges[edge + toAt]! / this.width]!.push([n, edge]);
    }
  }

  get count(): number {
    return this.retainers.length;
  }

  id(n: number): number {
    return this.snap.nodes[n * this.width + this.f.id]!;
  }

  size(n: number): number {
    return this.snap.nodes[n * this.width + this.f.self_size]!;
  }

  /** "type name"; strings and code by their type alone, as their names are their text. */
  kind(n: number): string {
    const type = this.snap.snapshot.meta.node_types[0][this.snap.nodes[n * this.width + this.f.type]!]!;
    const named = type === 'object' || type === 'closure' || type === 'native' || type === 'hidden';
    return named ? `${type} ${this.snap.strings[this.snap.nodes[n * this.width + this.f.name]!]!.slice(0, 60)}` : type;
  }

  /** The first strong holder of node n not in `seen`, as "kind .edge"; weak edges hold nothing. */
  holder(n: number, seen: Set<number>): { node: number; text: string } | null {
    const meta = this.snap.snapshot.meta;
    const ef = meta.edge_fields;
    const typeAt = ef.indexOf('type');
    const nameAt = ef.indexOf('name_or_index');
    for (const [from, edge] of this.retainers[n]!) {
      if (seen.has(from)) continue;
      const type = meta.edge_types[0][this.snap.edges[edge + typeAt]!]!;
      if (type === 'weak') continue;
      const name = this.snap.edges[edge + nameAt]!;
      const label = type === 'element' || type === 'hidden' ? `[${name}]` : `.${this.snap.strings[name]}`;
      return { node: from, text: `${this.kind(from)} ${label}` };
    }
    return null;
  }

  /**
   * What holds node n, link by link outwards, for `links` distinct links: a run of
   * the same link (a list) is one link with its length.
   */
  chain(n: number, links: number): string {
    const parts = [this.kind(n)];
    const seen = new Set([n]);
    let at = n;
    let last = '';
    let run = 0;
    while (parts.length <= links) {
      const h = this.holder(at, seen);
      if (!h) break;
      seen.add(h.node);
      at = h.node;
      if (h.text === last) {
        run++;
        continue;
      }
      if (run > 0) parts[parts.length - 1] += ' (repeated)';
      run = 0;
      last = h.text;
      parts.push(h.text);
    }
    if (run > 0) parts[parts.length - 1] += ' (repeated)';
    return parts.join('  <-  ');
  }
}

export async function takeSnapshot(cdp: CDPSession): Promise<HeapSnapshot> {
  const chunks: string[] = [];
  const onChunk = (e: { chunk: string }) => chunks.push(e.chunk);
  cdp.on('HeapProfiler.addHeapSnapshotChunk', onChunk);
  await cdp.send('HeapProfiler.collectGarbage');
  await cdp.send('HeapProfiler.takeHeapSnapshot', { reportProgress: false });
  cdp.off('HeapProfiler.addHeapSnapshotChunk', onChunk);
  return new HeapSnapshot(JSON.parse(chunks.join('')) as HeapSnapshotJson);
}


/**
 * Whether objects of a kind are ones the page's script or its document made:
 * not strings, numbers, code or the engine's own internals, which the compiler
 * makes and drops on its own schedule.
 */
export function madeByPage(kind: string): boolean {
  if (kind === 'object shape' || kind.startsWith('native system') || kind.startsWith('object system')) return false;
  return /^(object|closure|native|regexp) /.test(kind);
}

export interface Growth {
  /** Objects `after` holds that `before` did not, by kind: how many and their own bytes. */
  byKind: Map<string, { count: number; size: number }>;
  /** The same objects that the page made, by the chain of what holds each. */
  byChain: Map<string, number>;
  /** How many of them the page made. */
  made: number;
}

export function growth(before: HeapSnapshot, after: HeapSnapshot, links = 6): Growth {
  const byKind = new Map<string, { count: number; size: number }>();
  const byChain = new Map<string, number>();
  let made = 0;
  for (let n = 0; n < after.count; n++) {
    if (before.ids.has(after.id(n))) continue;
    const kind = after.kind(n);
    const row = byKind.get(kind) ?? { count: 0, size: 0 };
    row.count++;
    row.size += after.size(n);
    byKind.set(kind, row);
    if (!madeByPage(kind)) continue;
    made++;
    const text = after.chain(n, links);
    byChain.set(text, (byChain.get(text) ?? 0) + 1);
  }
  return { byKind, byChain, made };
}

/** The `top` entries of a growth table that hold the most objects, as printable lines. */
export function topChains(g: Growth, top: number): string[] {
  return [...g.byChain.entries()]
    .sort((x, y) => y[1] - x[1])
    .slice(0, top)
    .map(([chain, count]) => `${String(count).padStart(8)}  ${chain}`);
}
