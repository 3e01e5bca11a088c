#!/usr/bin/env bash
# What apps/web/pack-source offers as the page's source: from a tree without its
# repository, the tree's files less those .gitignore leaves out; from a checkout,
# the committed HEAD alone. Both from one small tree made in SCRATCH_DIR.
# usage: source-archive.sh SOURCE_DIR SCRATCH_DIR
set -euo pipefail

fail() { echo "SourceArchive: $*" >&2; exit 1; }
[ $# -eq 2 ] || fail "usage: source-archive.sh SOURCE_DIR SCRATCH_DIR"
pack="$1/apps/web/pack-source" scratch=$2
command -v git >/dev/null || fail "git is not installed (tools/bootstrap installs it)"

rm -rf "$scratch"
tree="$scratch/tree"
mkdir -p "$tree"/{source/build,third_party/juce,build/tests,build-web/site,tests/web/node_modules/pkg,tools/__pycache__,web}
printf '/third_party/\n/build*/\n__pycache__/\n/tests/web/node_modules/\n' >"$tree/.gitignore"
for file in Makefile source/Sayvel.cpp source/build/kept.txt third_party/juce/CMakeLists.txt build/tests/RenderTests \
    build-web/site/sayvel.wasm tests/web/node_modules/pkg/index.js tools/__pycache__/a.pyc tools/build-libs web/app.js; do
    echo "committed $file" >"$tree/$file"
done

listing() { tar -tzf "$1" | grep -v '/$' | sort; }
expect_listing() {
    local what=$1 archive=$2 expected=$3 actual
    actual=$(listing "$archive")
    [ "$actual" = "$expected" ] || fail "$what holds other files:"$'\n'"$(diff <(echo "$expected") <(echo "$actual"))"
}

# Both archives hold these: a folder named build below the root is source; only the
# root's build folders are not.
source_files="\
sayvel/.gitignore
sayvel/Makefile
sayvel/source/Sayvel.cpp
sayvel/source/build/kept.txt
sayvel/tools/build-libs
sayvel/web/app.js"

"$pack" "$tree" "$scratch/from-tree.tar.gz" || fail "pack-source failed on a tree without git"
expect_listing "the archive of a tree without git" "$scratch/from-tree.tar.gz" "$source_files"

# In a checkout, an untracked file stays out and a changed one is packed as committed.
git -C "$tree" init -q
git -C "$tree" add -A
git -C "$tree" -c user.name=Sayvel -c user.email=sayvel@yxol.invalid commit -q -m tree
echo "untracked" >"$tree/web/draft.js"
echo "changed" >"$tree/Makefile"
"$pack" "$tree" "$scratch/from-git.tar.gz" || fail "pack-source failed on a checkout"
expect_listing "the archive of a checkout" "$scratch/from-git.tar.gz" "$source_files"
[ "$(tar -xzOf "$scratch/from-git.tar.gz" sayvel/Makefile)" = "committed Makefile" ] \
    || fail "the checkout's archive holds the work tree's Makefile, not HEAD's"

echo "SourceArchive: both archives hold the source alone"
