#!/usr/bin/env bash
# Builds the monitor page into dist/web/ from web/: installs the npm packages that
# web/package-lock.json pins when they are missing or older than it, then bundles with esbuild,
# embedding dist/OrvexInterface.wasm (which scripts/dist.sh builds before it calls this).
# Arguments go to web/build.mjs (--wasm FILE, --out DIR).
set -euo pipefail
cd "$(dirname "$0")/../../web"
if [[ ! -f node_modules/.package-lock.json || package-lock.json -nt node_modules/.package-lock.json ]]; then
  npm ci --no-audit --no-fund --loglevel=error
fi
node build.mjs "$@"
