#!/usr/bin/env bash
# Installs puppeteer-core, the one npm package of the page's tests and benchmarks, at
# the version package-lock.json pins, into tests/web/node_modules (git-ignored); again
# whenever the lock changes.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
command -v npm >/dev/null || { echo "web tests: npm is not installed (make web installs it)" >&2; exit 1; }
if ! cmp -s "$here/package-lock.json" "$here/node_modules/.sayvel-lock" 2>/dev/null; then
    (cd "$here" && npm ci --no-audit --no-fund --loglevel=error) || { echo "web tests: npm ci failed" >&2; exit 1; }
    cp "$here/package-lock.json" "$here/node_modules/.sayvel-lock"
fi
