// Starts headless Chromium (Debian's /usr/bin/chromium, or $DUNECAST_CHROMIUM) through
// playwright-core for the tools that load a viewer page. Without a browser it says so on
// stderr, prefixed with the calling tool's name, and exits with status 2.
import { mkdtemp, rm } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';

// Returns the browser's context and a function that closes it and removes its profile.
export async function launchChromium(tool, { width, height }) {
  const executable = process.env.DUNECAST_CHROMIUM ?? '/usr/bin/chromium';
  // A fresh profile, no network services, and WebGL drawn in software (no GPU here).
  const profile = await mkdtemp(path.join(os.tmpdir(), 'dunecast-chromium-'));
  let context;
  try {
    context = await chromium.launchPersistentContext(profile, {
      executablePath: executable,
      headless: true,
      viewport: { width, height },
      args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
             '--disable-background-networking', '--disable-component-update', '--disable-sync',
             '--enable-unsafe-swiftshader'],
    });
  } catch (error) {
    console.error(`${tool}: cannot start ${executable}: ${error.message}`);
    await rm(profile, { recursive: true, force: true });
    process.exit(2);
  }
  const close = async () => {
    await context.close();
    await rm(profile, { recursive: true, force: true });
  };
  return { context, close };
}
