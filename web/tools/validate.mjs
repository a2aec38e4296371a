// Validates .glb and .gltf files (with their side files) with the Khronos glTF validator.
//   node web/tools/validate.mjs MODEL.glb [MODEL.gltf ...]
// Prints per file one line "FILE: errors E warnings W infos I hints H", then each error and
// warning on its own line. Exit status 0 when no file has an error, 1 otherwise, 2 when a file
// cannot be read or validated at all.
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const validator = require('gltf-validator');

const files = process.argv.slice(2);
if (files.length === 0) {
  console.error('usage: node validate.mjs MODEL.glb|MODEL.gltf ...');
  process.exit(2);
}
let status = 0;
for (const file of files) {
  try {
    const bytes = new Uint8Array(await readFile(file));
    const report = await validator.validateBytes(bytes, {
      uri: path.basename(file),
      maxIssues: 0,
      externalResourceFunction: (uri) =>
        readFile(path.resolve(path.dirname(file), decodeURIComponent(uri))).then(
          (data) => new Uint8Array(data)),
    });
    const issues = report.issues;
    console.log(`${file}: errors ${issues.numErrors} warnings ${issues.numWarnings}` +
                ` infos ${issues.numInfos} hints ${issues.numHints}`);
    for (const message of issues.messages) {
      if (message.severity <= 1) {
        console.log(`  ${message.severity === 0 ? 'error' : 'warning'} ${message.code}` +
                    ` ${message.pointer ?? ''}: ${message.message}`);
      }
    }
    if (issues.numErrors !== 0) status = Math.max(status, 1);
  } catch (error) {
    console.error(`validate.mjs: ${file}: ${error}`);
    status = 2;
  }
}
process.exit(status);
