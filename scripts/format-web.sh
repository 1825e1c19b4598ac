#!/usr/bin/env bash
# Formats the monitor page's sources and tests and the wasm module's tests with Prettier, as
# web/tests/format.test.mjs checks them.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build/page-bundle.sh >/dev/null
exec web/node_modules/.bin/prettier --write 'web/src/**/*.{js,css}' 'web/tests/*.mjs' \
  'web/bench/*.mjs' web/build.mjs web/index.html 'tests/wasm/*.mjs'
