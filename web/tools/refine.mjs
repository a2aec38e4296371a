// Loads a viewer page (a file or the address `dunecast view --serve` printed) in headless
// Chromium (Debian's, software WebGL), and reports as one line of JSON how it refines:
// when the first picture came and when the view settled (ms since the page began to load),
// the chunks it asked for by level, and the same after the camera moved close to the terrain's
// south-west corner, with the finest level then drawn and the time of a frame.
//   node web/tools/refine.mjs URL|PAGE.html [WIDTH HEIGHT [OUT.png]]   (URL#sse=N: see main.js)
// Exit status 0 when the page drew and settled twice, 1 otherwise, 2 without a browser.
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { launchChromium } from './chromium.mjs';

const [target, width = '960', height = '640', shot = ''] = process.argv.slice(2);
if (!target) {
  console.error('usage: node refine.mjs URL|PAGE.html [WIDTH HEIGHT [OUT.png]]');
  process.exit(2);
}
const url = /^(https?|file):/.test(target) ? target : pathToFileURL(path.resolve(target)).href;
const { origin, protocol } = new URL(url);
const { context, close } = await launchChromium('refine.mjs',
                                               { width: Number(width), height: Number(height) });
const byLevel = (requests) => {
  const counts = {};
  for (const { level } of requests) counts[level] = (counts[level] ?? 0) + 1;
  return counts;
};
const result = { ok: false, error: null, console: [] };
try {
  const page = context.pages()[0] ?? await context.newPage();
  page.on('console', (message) => {
    if (message.type() === 'error') result.console.push(message.text());
  });
  page.on('pageerror', (error) => result.console.push(String(error)));
  // Only the page's own origin: a request elsewhere is refused and shows up here.
  await page.route((u) => (protocol === 'file:' ? u.protocol !== 'file:' : u.origin !== origin) &&
                          !['data:', 'blob:'].includes(u.protocol),
    (route) => {
      result.console.push(`request refused: ${route.request().url()}`);
      route.abort();
    });
  await page.goto(url);
  const state = () => document.documentElement.dataset;
  await page.waitForFunction(() => document.documentElement.dataset.rendered ||
                                   document.documentElement.dataset.error, null,
                             { timeout: 60000 });
  result.error = await page.evaluate(() => document.documentElement.dataset.error ?? null);
  if (result.error) throw new Error(result.error);
  const first = await page.evaluate(() => window.dunecastView.stats.firstPictureAt);
  await page.waitForFunction(() => document.documentElement.dataset.settled === 'true', null,
                             { timeout: 120000 });
  const start = await page.evaluate(() => ({
    settledAt: window.dunecastView.stats.settledAt,
    requests: window.dunecastView.stats.requested.length,
    levels: window.dunecastView.levels,
    extent: window.dunecastView.extent,
  }));
  result.firstPictureMs = Math.round(first);
  result.settledMs = Math.round(start.settledAt);
  result.requestedAtStart = byLevel(await page.evaluate(() => window.dunecastView.stats.requested));
  result.drawnAtStart = byLevel(start.levels.map((level) => ({ level })));
  result.frameMsAtStart = await page.evaluate(() => window.dunecastView.measureFrames(10));
  // Close to the south-west corner, looking at it from the north-east at a low angle.
  const { width: w, breadth: b, low, high } = start.extent;
  const size = Math.max(w, b);
  const focus = [0.04 * size, (low + high) / 2, -0.04 * size];
  const eye = [focus[0] + 0.03 * size, high + 0.02 * size, focus[2] - 0.03 * size];
  await page.evaluate(([e, f]) => window.dunecastView.setCamera(e, f), [eye, focus]);
  await page.waitForFunction(() => document.documentElement.dataset.settled === 'true', null,
                             { timeout: 120000 });
  const after = await page.evaluate(() => ({
    stats: window.dunecastView.stats,
    levels: window.dunecastView.levels,
  }));
  result.finestAfterMoveMs = Math.round(after.stats.settledAt - after.stats.movedAt);
  result.requestedAfterMove = byLevel(after.stats.requested.slice(start.requests));
  result.drawnAfterMove = byLevel(after.levels.map((level) => ({ level })));
  result.finestLevelDrawn = Math.min(...after.levels);
  result.frameMsAfterMove = await page.evaluate(() => window.dunecastView.measureFrames(10));
  if (shot) await page.screenshot({ path: shot });
  result.ok = true;
} catch (error) {
  result.error = result.error ?? String(error.message ?? error);
} finally {
  await close();
}
console.log(JSON.stringify(result));
process.exit(result.ok ? 0 : 1);
