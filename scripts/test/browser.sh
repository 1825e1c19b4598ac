#!/usr/bin/env bash
# Runs the monitor page's tests in headless Chromium (found on PATH, or set CHROMIUM): live
# against `orvex serve --simulate` of the dev build, and with capture files and HID reports on the
# page opened as a file. Builds the page and the tool first if needed. Screenshots go to
# build/browser/. Ends with "browser: N passed, N failed".
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/build/page-bundle.sh >/dev/null
cmake --preset dev >/dev/null
cmake --build --preset dev --target orvex >/dev/null
cd web
exec node tests/run.mjs "$@"
