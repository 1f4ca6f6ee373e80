// Reading Chromium's sampled heap profile of a bundle built with a source map:
// which source line each sampled allocation's function starts at, and the
// bytes summed by that function and by the nearest function of our own.
import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { CDPSession } from '@playwright/test';
import { build } from 'vite';

/** The part of the DevTools protocol's SamplingHeapProfile read here. */
export interface SampledNode {
  callFrame: { functionName: string; url: string; lineNumber: number; columnNumber: number };
  selfSize: number;
  children: SampledNode[];
}

export interface SampledProfile {
  head: SampledNode;
}

export interface SourceMapJson {
  sources: string[];
  mappings: string;
}

const BASE64 = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';

/** Generated line and column to source file and line, from a version 3 source map. */
export class SourceLines {
  /** Per generated line: columns, sources and source lines of its segments, in column order. */
  private readonly segments: { col: number; source: number; line: number }[][] = [];
  private readonly sources: string[];

  constructor(map: SourceMapJson, name: (source: string) => string = (s) => s) {
    this.sources = map.sources.map(name);
    let source = 0;
    let line = 0;
    let col = 0;
    for (const text of map.mappings.split(';')) {
      const row: { col: number; source: number; line: number }[] = [];
      col = 0;
      for (const segment of text.split(',')) {
        if (segment === '') continue;
        const fields = decodeVlq(segment);
        col += fields[0]!;
        if (fields.length >= 4) {
          source += fields[1]!;
          line += fields[2]!;
          row.push({ col, source, line });
        }
      }
      this.segments.push(row);
    }
  }

  /** The source file and 1-based line of a 0-based generated position, or null where nothing maps. */
  at(line: number, col: number): { source: string; line: number } | null {
    const row = this.segments[line];
    if (!row || row.length === 0) return null;
    let found = row[0]!;
    for (const s of row) {
      if (s.col > col) break;
      found = s;
    }
    return { source: this.sources[found.source]!, line: found.line + 1 };
  }
}

function decodeVlq(segment: string): number[] {
  const out: number[] = [];
  let value = 0;
  let shift = 0;
  for (const ch of segment) {
    const digit = BASE64.indexOf(ch);
    value += (digit & 31) << shift;
    if (digit & 32) {
      shift += 5;
    } else {
      out.push(value & 1 ? -(value >>> 1) : value >>> 1);
      value = 0;
      shift = 0;
    }
  }
  return out;
}

export interface SiteBytes {
  name: string;
  /** Source file and line where the function starts. */
  where: string;
  bytes: number;
}

export interface Summary {
  total: number;
  /** Allocated while the renderer's draw (the painter's render) was on the stack. */
  draw: number;
  /** Allocated by a function of page/engine itself (the top frame is ours). */
  engineSelf: number;
  bySelf: SiteBytes[];
  /** Each allocation counted at the nearest function on its stack that is not in node_modules. */
  byOwn: SiteBytes[];
}

/**
 * Sums a profile by function. `lines` maps a script's file name (the last part
 * of its URL) to its source map; frames of other scripts keep their URL.
 */
export function summarise(profile: SampledProfile, lines: ReadonlyMap<string, SourceLines>): Summary {
  const self = new Map<string, SiteBytes>();
  const own = new Map<string, SiteBytes>();
  const summary: Summary = { total: 0, draw: 0, engineSelf: 0, bySelf: [], byOwn: [] };
  const place = (node: SampledNode): SiteBytes => {
    const { functionName, url, lineNumber, columnNumber } = node.callFrame;
    const file = url.slice(url.lastIndexOf('/') + 1);
    const mapped = lines.get(file)?.at(lineNumber, columnNumber);
    const where = mapped ? `${mapped.source}:${mapped.line}` : url ? `${url}:${lineNumber + 1}` : '(native)';
    return { name: functionName || '(anonymous)', where, bytes: 0 };
  };
  const add = (into: Map<string, SiteBytes>, site: SiteBytes, bytes: number) => {
    const key = `${site.name} ${site.where}`;
    const row = into.get(key) ?? { ...site };
    row.bytes += bytes;
    into.set(key, row);
  };
  const walk = (node: SampledNode, ownSite: SiteBytes | null, inDraw: boolean) => {
    const site = place(node);
    const ours = site.where.startsWith('page/') || site.where.startsWith('bench/');
    const nearest = ours ? site : ownSite;
    const drawing = inDraw || (site.name === 'render' && site.where.startsWith('page/engine/scene/painter.ts'));
    if (node.selfSize > 0) {
      summary.total += node.selfSize;
      if (drawing) summary.draw += node.selfSize;
      if (site.where.startsWith('page/engine/')) summary.engineSelf += node.selfSize;
      add(self, site, node.selfSize);
      add(own, nearest ?? { name: '(no frame of ours)', where: '', bytes: 0 }, node.selfSize);
    }
    for (const child of node.children) walk(child, nearest, drawing);
  };
  walk(profile.head, null, false);
  const sorted = (m: Map<string, SiteBytes>) => [...m.values()].sort((a, b) => b.bytes - a.bytes);
  summary.bySelf = sorted(self);
  summary.byOwn = sorted(own);
  return summary;
}

/**
 * Builds the engine-frame bench page unminified, with source maps, into `out`,
 * and reads the maps of its scripts, keyed by file name, with sources named
 * from the repository's root.
 */
export async function buildBenchPage(out: string): Promise<Map<string, SourceLines>> {
  const here = dirname(fileURLToPath(import.meta.url));
  const root = join(here, '..');
  await build({
    root: here,
    logLevel: 'warn',
    configFile: false,
    build: { outDir: out, emptyOutDir: true, minify: false, sourcemap: true, rollupOptions: { input: join(here, 'engine-frame.html') } },
  });
  const assets = join(out, 'assets');
  const lines = new Map<string, SourceLines>();
  for (const f of readdirSync(assets).filter((name) => name.endsWith('.js'))) {
    const map = JSON.parse(readFileSync(join(assets, `${f}.map`), 'utf8')) as SourceMapJson;
    lines.set(f, new SourceLines(map, (source) => relative(root, join(assets, source))));
  }
  return lines;
}

/** Chromium's sampled allocations while `run` runs, those already collected included. */
export async function sampleHeap(cdp: CDPSession, run: () => Promise<unknown>): Promise<SampledProfile> {
  await cdp.send('HeapProfiler.enable');
  await cdp.send('HeapProfiler.collectGarbage');
  await cdp.send('HeapProfiler.startSampling', {
    samplingInterval: 64,
    includeObjectsCollectedByMajorGC: true,
    includeObjectsCollectedByMinorGC: true,
  });
  await run();
  const { profile } = await cdp.send('HeapProfiler.stopSampling');
  return profile as SampledProfile;
}
