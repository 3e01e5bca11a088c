#!/usr/bin/env bash
# The page's benchmarks in headless Chromium: each bench/web/*.bench.mjs in turn, on
# the page that make web built. They run as node:test files on the page tests'
# harness (tests/web/harness.mjs) and its npm package; each prints its figures
# (t.diagnostic) and checks none.
# Usage: run.sh SITE SAYVEL_RENDER WORK
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
tests=$(cd "$here/../../tests/web" && pwd)
site=${1:?usage: run.sh SITE SAYVEL_RENDER WORK} render=${2:?} work=${3:?}
die() { echo "web bench: $*" >&2; exit 1; }

[ -f "$site/sayvel.wasm" ] || die "no page in $site: run make web first"
command -v chromium >/dev/null || die "chromium is not installed (make web installs it)"
"$tests/npm-install.sh"

shopt -s nullglob
benches=("$here"/*.bench.mjs)
[ ${#benches[@]} -gt 0 ] || die "no benchmarks in $here"
rm -rf "$work"
# One at a time, so that no benchmark shares the machine with another.
exec env SAYVEL_WEB_SITE="$site" SAYVEL_RENDER="$render" SAYVEL_WEB_WORK="$work" \
    node --test --test-concurrency=1 --test-reporter=spec "${benches[@]}"
