// Opens a viewer page in headless Chromium (Debian's /usr/bin/chromium, driven by
// playwright-core), waits until the page says it has drawn the terrain, and saves a screenshot.
//   node web/tools/screenshot.mjs PAGE.html OUT.png [WIDTH HEIGHT [HASH]]
// HASH is the page's start options (e.g. "top" to look straight down). Prints one line of
// JSON: whether the page drew, its error if not, what it drew and the browser's console
// errors. Exit status 0 when the page drew, 1 when it reported an error or timed out, 2 when
// the browser could not be started.
import { mkdtemp, rm } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';

const [page_file, output, width = '960', height = '640', hash = ''] = process.argv.slice(2);
if (!page_file || !output) {
  console.error('usage: node screenshot.mjs PAGE.html OUT.png [WIDTH HEIGHT [HASH]]');
  process.exit(2);
}
const executable = process.env.DUNECAST_CHROMIUM ?? '/usr/bin/chromium';
// A fresh profile, no network services, and WebGL drawn in software (no GPU here).
const profile = await mkdtemp(path.join(os.tmpdir(), 'dunecast-chromium-'));
let context;
try {
  context = await chromium.launchPersistentContext(profile, {
    executablePath: executable,
    headless: true,
    viewport: { width: Number(width), height: Number(height) },
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
           '--disable-background-networking', '--disable-component-update', '--disable-sync',
           '--enable-unsafe-swiftshader'],
  });
} catch (error) {
  console.error(`screenshot.mjs: cannot start ${executable}: ${error.message}`);
  await rm(profile, { recursive: true, force: true });
  process.exit(2);
}
const result = { rendered: false, error: null, view: null, console: [] };
try {
  const page = context.pages()[0] ?? await context.newPage();
  page.on('console', (message) => {
    if (message.type() === 'error') result.console.push(message.text());
  });
  page.on('pageerror', (error) => result.console.push(String(error)));
  // Nothing outside the page is fetched: a request elsewhere is refused and shows up here.
  await page.route((url) => url.protocol !== 'file:' && url.protocol !== 'data:' &&
                            url.protocol !== 'blob:', (route) => {
    result.console.push(`request refused: ${route.request().url()}`);
    route.abort();
  });
  const url = pathToFileURL(path.resolve(page_file)).href + (hash ? `#${hash}` : '');
  await page.goto(url);
  await page.waitForFunction(
    () => document.documentElement.dataset.rendered || document.documentElement.dataset.error,
    null, { timeout: 90000 });
  result.error = await page.evaluate(() => document.documentElement.dataset.error ?? null);
  result.rendered = result.error === null;
  result.view = await page.evaluate(() => window.dunecastView ?? null);
  await page.screenshot({ path: output });
} catch (error) {
  result.error = result.error ?? String(error.message ?? error);
} finally {
  await context.close();
  await rm(profile, { recursive: true, force: true });
}
console.log(JSON.stringify(result));
process.exit(result.rendered ? 0 : 1);
