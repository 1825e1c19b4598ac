// Runs the page's browser tests with node:test and ends with one line, "browser: N passed, N
// failed". Exit status 1 when any failed or none ran.
//   node tests/run.mjs [FILE...]      default: every tests/*.test.mjs
import { readdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { run } from 'node:test';
import { spec } from 'node:test/reporters';

const here = dirname(fileURLToPath(import.meta.url));
const files = process.argv.slice(2).length
  ? process.argv.slice(2)
  : readdirSync(here)
      .filter((f) => f.endsWith('.test.mjs'))
      .sort()
      .map((f) => join(here, f));

let passed = 0;
let failed = 0;
const stream = run({ files, concurrency: true, timeout: 120000 });
// Every test counts once; suites are not tests. A file that fails to load fails as one test.
stream.on('test:pass', (t) => t.details.type !== 'suite' && ++passed);
stream.on('test:fail', (t) => t.details.type !== 'suite' && ++failed);
const report = stream.compose(spec);
report.on('data', (text) => process.stdout.write(text));
await new Promise((resolve) => report.on('end', resolve));
console.log(`browser: ${passed} passed, ${failed} failed`);
process.exitCode = failed === 0 && passed > 0 ? 0 : 1;
