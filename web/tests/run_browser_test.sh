#!/usr/bin/env bash
# run_browser_test.sh: runs the browser tests once the site and the npm
# packages are there, and says how to make them when they are not.
#   $1 source tree, $2 the built site, $3 corvelle-render, $4 corvelle_parity, $5 work folder
set -euo pipefail
[ -f "$2/index.html" ] && [ -f "$2/corvelle.wasm" ] || { echo "the site is not built in $2: run ./corvelle build" >&2; exit 1; }
[ -d "$1/web/node_modules/puppeteer-core" ] || { echo "the npm packages are missing: run ./corvelle build" >&2; exit 1; }
command -v chromium >/dev/null || [ -n "${CORVELLE_CHROMIUM:-}" ] || { echo "no chromium: run ./corvelle setup" >&2; exit 1; }
rm -rf "$5"
cd "$1/web" && exec node tests/browser_test.mjs "$2" "$3" "$4" "$5"
