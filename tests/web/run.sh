#!/usr/bin/env bash
# Runs tests/web/page.test.mjs: Sayvel's page (SITE, from make web) in headless
# Chromium, against SAYVEL_RENDER; WORK is a scratch folder. puppeteer-core comes
# from the npm registry at the version package-lock.json pins, into
# tests/web/node_modules (git-ignored), and again whenever the lock changes.
# Usage: run.sh SITE SAYVEL_RENDER WORK
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
site=${1:?usage: run.sh SITE SAYVEL_RENDER WORK} render=${2:?} work=${3:?}
die() { echo "WebPage: $*" >&2; exit 1; }

[ -f "$site/sayvel.wasm" ] || die "no page in $site: run make web first"
command -v chromium >/dev/null || die "chromium is not installed (make web installs it)"
command -v npm >/dev/null || die "npm is not installed (make web installs it)"

if ! cmp -s "$here/package-lock.json" "$here/node_modules/.sayvel-lock" 2>/dev/null; then
    (cd "$here" && npm ci --no-audit --no-fund --loglevel=error) || die "npm ci failed"
    cp "$here/package-lock.json" "$here/node_modules/.sayvel-lock"
fi

rm -rf "$work"
SAYVEL_WEB_SITE=$site SAYVEL_RENDER=$render SAYVEL_WEB_WORK=$work exec node --test --test-reporter=spec "$here/page.test.mjs"
