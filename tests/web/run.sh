#!/usr/bin/env bash
# Runs tests/web/*.test.mjs: Sayvel's page (SITE, from make web: the served page's
# folder, or the single-file sayvel.html opened from disk) in headless Chromium,
# against SAYVEL_RENDER; WORK is a scratch folder. puppeteer-core comes
# from the npm registry (npm-install.sh).
# Usage: run.sh SITE SAYVEL_RENDER WORK
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
site=${1:?usage: run.sh SITE SAYVEL_RENDER WORK} render=${2:?} work=${3:?}
die() { echo "WebPage: $*" >&2; exit 1; }

if [[ $site == *.html ]]; then
    [ -f "$site" ] || die "no $site: run make web first"
    page=(SAYVEL_WEB_FILE="$site")
else
    [ -f "$site/sayvel.wasm" ] || die "no page in $site: run make web first"
    page=(SAYVEL_WEB_SITE="$site")
fi
command -v chromium >/dev/null || die "chromium is not installed (make web installs it)"
"$here/npm-install.sh"

rm -rf "$work"
exec env "${page[@]}" SAYVEL_RENDER="$render" SAYVEL_WEB_WORK="$work" node --test --test-reporter=spec "$here"/*.test.mjs
