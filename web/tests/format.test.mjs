// The page's sources, tests and the wasm module's tests follow the project's Prettier settings
// (.prettierrc.json at the top of the project), as the C++ sources follow .clang-format.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { join } from 'node:path';
import { test } from 'node:test';
import { root } from './harness.mjs';

const FORMATTED = [
  'web/src/**/*.{js,css}',
  'web/tests/*.mjs',
  'web/bench/*.mjs',
  'web/build.mjs',
  'web/index.html',
  'tests/wasm/*.mjs',
];

test('JavaScript, CSS and HTML are formatted', () => {
  const prettier = join(root, 'web', 'node_modules', '.bin', 'prettier');
  const run = spawnSync(prettier, ['--check', ...FORMATTED], { cwd: root, encoding: 'utf8' });
  assert.equal(
    run.status,
    0,
    `not formatted (run scripts/format-web.sh):\n${run.stdout}${run.stderr}`,
  );
});
