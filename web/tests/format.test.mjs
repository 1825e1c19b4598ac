// The page's sources, tests and the wasm module's tests follow the project's Prettier settings
// (.prettierrc.json at the top of the project), as the C++ sources follow .clang-format.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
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

// npm ci takes each package from the registry it is set up for, by name, version and integrity:
// the lock names no download address that would tie it to one.
test('the lock file pins every package without a download address', () => {
  const lock = JSON.parse(readFileSync(join(root, 'web', 'package-lock.json'), 'utf8'));
  const packages = Object.entries(lock.packages).filter(([path]) => path !== '');
  assert.ok(packages.some(([path]) => path === 'node_modules/axe-core'));
  for (const [path, entry] of packages) {
    assert.equal(entry.resolved, undefined, `${path} has a download address`);
    assert.match(entry.integrity ?? '', /^sha512-/, `${path} has no integrity`);
  }
});
