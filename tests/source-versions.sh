#!/usr/bin/env bash
# How the set-up chooses Debian source versions, on fixtures of what the
# archive's index might offer (as `apt-cache showsrc` prints it).
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
fixtures="$here/fixtures/source-versions"
unset SAYVEL_JUCE_VERSION
. "$here/../tools/source-versions.sh"
. "$here/../tools/debian-sources.sh"
failures=0

expect() { # WHAT EXPECTED ACTUAL
    if [ "$2" = "$3" ]; then
        echo "ok: $1"
    else
        printf 'FAILED: %s\n  expected: %s\n  got:      %s\n' "$1" "$2" "$3"
        failures=$((failures + 1))
    fi
}

# fixture, then the JUCE version the bootstrap takes from it
while read -r fixture chosen; do
    expect "JUCE from $fixture" "$chosen" "$(choose_juce_version <"$fixtures/$fixture.showsrc")"
done <<'EOF'
juce-tested 8.0.6+ds-2
juce-new-revision 8.0.6+ds-10
juce-other-8.0 8.0.10+ds-1
EOF

expect "vst3sdk: the newest revision of the same upstream version" 3.7.10.14+~4.13.3-6 \
    "$(pick_version 3.7.10.14+~4.13.3-4 <"$fixtures/vst3sdk-new-revision.showsrc")"

# Without a JUCE 8 the bootstrap stops and names the other ways to JUCE.
for fixture in juce-no-juce-8 juce-none; do
    message=$(choose_juce_version 2>&1 >/dev/null <"$fixtures/$fixture.showsrc")
    expect "no JUCE from $fixture: fails" 1 "$?"
    expect "no JUCE from $fixture: names JUCE_DIR and FETCH_JUCE" yes \
        "$(grep -q 'make test JUCE_DIR=/path/to/JUCE' <<<"$message" && grep -q 'make test FETCH_JUCE=1' <<<"$message" && echo yes)"
done

# The files fetched are those of the chosen version's record.
expect "the files of juce 8.0.6+ds-10" \
    "pool/main/j/juce/juce_8.0.6+ds-10.dsc pool/main/j/juce/juce_8.0.6+ds.orig.tar.xz pool/main/j/juce/juce_8.0.6+ds-10.debian.tar.xz" \
    "$(source_files 8.0.6+ds-10 <"$fixtures/juce-new-revision.showsrc" | cut -d' ' -f1 | paste -sd' ')"

[ "$failures" -eq 0 ] || { echo "$failures failed"; exit 1; }
