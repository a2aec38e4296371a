// Bundles the viewer's script with three.js (from the pinned packages of web/, installed by the
// build into NODE_MODULES) and writes it, with the page it goes into, as a C++ source file, so
// that the dunecast executable carries both and needs nothing else at run time.
//   node web/tools/bundle.mjs OUT.cpp NODE_MODULES
import { readFile, writeFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const web = path.dirname(path.dirname(fileURLToPath(import.meta.url)));
const [output, modules] = process.argv.slice(2);
if (!output || !modules) {
  console.error('usage: node bundle.mjs OUT.cpp NODE_MODULES');
  process.exit(2);
}
const { build } = createRequire(path.join(path.resolve(modules), 'bundle.cjs'))('esbuild');

const result = await build({
  entryPoints: [path.join(web, 'viewer', 'main.js')],
  absWorkingDir: web,
  nodePaths: [path.resolve(modules)],
  bundle: true,
  format: 'iife',
  minify: true,
  target: 'es2020',
  legalComments: 'eof',
  write: false,
  logLevel: 'error',
});
const script = result.outputFiles[0].text;
const page = await readFile(path.join(web, 'viewer', 'page.html'), 'utf8');
const three = JSON.parse(await readFile(path.join(modules, 'three', 'package.json')));

// Adjacent C++ string literals of printable ASCII; everything else as three-digit octal.
function literal(text) {
  const bytes = Buffer.from(text, 'utf8');
  const lines = [];
  let line = '';
  for (const byte of bytes) {
    const c = String.fromCharCode(byte);
    if (c === '\\' || c === '"') line += '\\' + c;
    else if (byte >= 0x20 && byte < 0x7f && c !== '?') line += c;
    else line += '\\' + byte.toString(8).padStart(3, '0');
    if (line.length >= 100 || byte === 0x0a) {
      lines.push(`    "${line}"`);
      line = '';
    }
  }
  if (line.length > 0 || lines.length === 0) lines.push(`    "${line}"`);
  return lines.join('\n');
}

await writeFile(output, `// Written by web/tools/bundle.mjs from web/viewer/ and three ${three.version}; not edited by hand.
#include "inspect/viewer_assets.h"

namespace dunecast {

namespace {

constexpr char kScript[] =
${literal(script)};

constexpr char kPage[] =
${literal(page)};

}  // namespace

std::string_view ViewerScript() {
  return {kScript, sizeof kScript - 1};
}

std::string_view ViewerPageTemplate() {
  return {kPage, sizeof kPage - 1};
}

bool ViewerAvailable() {
  return true;
}

std::string_view ThreeVersion() {
  return "${three.version}";
}

}  // namespace dunecast
`);
