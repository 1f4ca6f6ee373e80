// What the Chromium benches share: a built folder served on a free local port,
// and Debian's Chromium drawing WebGL in software, as a machine without a GPU does.
import { chromium, type Browser } from '@playwright/test';
import { preview } from 'vite';

export interface Served {
  url: string;
  close(): Promise<void>;
}

/** Serves `outDir` (built by Vite) on 127.0.0.1 at a free port; `root` as the build's. */
export async function serve(outDir: string, root?: string): Promise<Served> {
  const server = await preview({ root, configFile: false, logLevel: 'warn', build: { outDir }, preview: { host: '127.0.0.1', port: 0 } });
  const url = server.resolvedUrls?.local[0];
  if (!url) throw new Error('preview server has no address');
  return { url, close: () => new Promise<void>((done) => server.httpServer.close(() => done())) };
}

/** Chromium with WebGL on SwiftShader; `extraArgs` go before the common ones. */
export function launchSoftwareChromium(extraArgs: string[] = []): Promise<Browser> {
  return chromium.launch({
    executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium',
    args: [...extraArgs, '--no-sandbox', '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--ignore-gpu-blocklist'],
  });
}
