// Opens a viewer page in headless Chromium (Debian's /usr/bin/chromium, driven by
// playwright-core), waits until the page says it has drawn the terrain, and saves a screenshot.
//   node web/tools/screenshot.mjs PAGE.html OUT.png [WIDTH HEIGHT [HASH]]
// HASH is the page's start options (e.g. "top" to look straight down). Prints one line of
// JSON: whether the page drew, its error if not, what it drew and the browser's console
// errors. Exit status 0 when the page drew, 1 when it reported an error or timed out, 2 when
// the browser could not be started.
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { launchChromium } from './chromium.mjs';

const [page_file, output, width = '960', height = '640', hash = ''] = process.argv.slice(2);
if (!page_file || !output) {
  console.error('usage: node screenshot.mjs PAGE.html OUT.png [WIDTH HEIGHT [HASH]]');
  process.exit(2);
}
const { context, close } = await launchChromium('screenshot.mjs',
                                               { width: Number(width), height: Number(height) });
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
  await close();
}
console.log(JSON.stringify(result));
process.exit(result.rendered ? 0 : 1);
