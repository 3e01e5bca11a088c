#!/usr/bin/env bash
# Runs Steinberg's VST3 validator on the plug-in bundle and passes only when its
# one failure is the known one: "Scan Programs" rejects program 0 because the
# plug-in's single program has an empty name, which is deliberate. Any other
# failed test, any other ERROR line (some tests log errors and still pass) or a
# test that cannot be set up or torn down fails the run.
#
# usage: validate.sh VALIDATOR BUNDLE [VALIDATOR_OPTIONS...]
set -euo pipefail

fail() { echo "validate: $*" >&2; exit 1; }

[ $# -ge 2 ] || fail "usage: validate.sh VALIDATOR BUNDLE [VALIDATOR_OPTIONS...]"
validator=$1
bundle=$2
shift 2

[ -x "$validator" ] || fail "no VST3 validator at $validator; tools/bootstrap builds it (or set SAYVEL_VST3_VALIDATOR)"
[ -d "$bundle" ] || fail "no plug-in bundle at $bundle; build the Sayvel_VST3 target first"

# With its one expected failure the validator exits with 255, so its status is checked below.
status=0
output=$("$validator" "$@" "$bundle" 2>&1) || status=$?

# Each finding is tagged with the test it came from: "[Test name] line".
findings=$(awk '
    /^\[.*\]$/ && !/^\[(Succeeded|XXXXXXX Failed)\]$/ { test = $0 }
    /^ERROR:|^\[XXXXXXX Failed\]$|^Failed to (setup|teardown) test!$/ {
        print (test == "" ? "[outside any test]" : test) " " $0
    }' <<<"$output")
expected='[Scan Programs] ERROR: Programlist 000->Program 000: has no name!!!
[Scan Programs] [XXXXXXX Failed]'
result=$(grep '^Result: ' <<<"$output" || true)

problems=()
[[ "$result" =~ ^Result:\ [1-9][0-9]*\ tests\ passed,\ 1\ tests\ failed$ ]] \
    || problems+=("expected a result line with some tests passed and 1 failed, got \"$result\"")
[ "$status" -eq 255 ] || problems+=("the validator exited with status $status, expected 255 (one failed test)")
[ "$findings" = "$expected" ] || problems+=("findings differ from the expected ones:"$'\n'"$findings"$'\n'"expected:"$'\n'"$expected")

if [ ${#problems[@]} -gt 0 ]; then
    echo "$output"
    printf 'validate: %s\n' "${problems[@]}" >&2
    fail "unexpected result from: $validator ${*:+$* }$bundle"
fi

echo "validate: $result (the failure is the expected \"Scan Programs\": program 0 has no name)"
