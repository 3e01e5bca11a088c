#!/usr/bin/env bash
# cmake/WordTable.cmake on assets/Words.tsv, and on copies of it each broken in one
# way: the real file gives a row for each of its words, each broken one stops the
# configure step with its line and what is wrong there. The cases hold for any
# number of length classes.
set -uo pipefail

cmake=$1
root=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

cat >"$scratch/rows.cmake" <<CMAKE
cmake_minimum_required(VERSION 3.22)
include("$root/cmake/WordTable.cmake")
sayvel_word_table_rows("\${TSV}" "$root/assets/Words.wav" "$root/source/EngineConstants.h" rows)
message("\${rows}")
CMAKE

rows() { # TSV: the rows made from it on stdout, the messages on stderr
    "$cmake" -DTSV="$1" -P "$scratch/rows.cmake"
}

# A row of C++ for every word; the configure step holds their number to the engine's.
words=$(($(wc -l <"$root/assets/Words.tsv") - 1))
rows "$root/assets/Words.tsv" >/dev/null 2>"$scratch/rows"
made=$(grep -c '^{ "[a-z]*", [0-9]*, [0-9]*, [0-9]* },$' "$scratch/rows")
if [ "$made" = "$words" ]; then
    echo "ok: assets/Words.tsv gives its $words rows"
else
    echo "FAILED: assets/Words.tsv gives $made rows, not $words:"
    cat "$scratch/rows"
    failures=$((failures + 1))
fi

# The hold is 882 samples of the recording (40 ms at 22050 Hz): a clip one sample
# longer is taken, its neighbour moved to tile on.
sed 's/^dog\t9681\t9923\t/dog\t9681\t883\t/; s/^sun\t19604\t12290\t/sun\t10564\t21330\t/' "$root/assets/Words.tsv" >"$scratch/Words.tsv"
if message=$(rows "$scratch/Words.tsv" 2>&1 >/dev/null); then
    echo "ok: a clip one sample longer than the hold"
else
    printf 'FAILED: a clip one sample longer than the hold is refused:\n%s\n' "$message"
    failures=$((failures + 1))
fi

# what is broken | the sed script that breaks it | what the error must say (@one-less@:
# one word fewer than the file has)
while IFS='|' read -r what script expected; do
    expected=${expected//@one-less@/$((words - 1))}
    sed "$script" "$root/assets/Words.tsv" >"$scratch/Words.tsv"
    if message=$(rows "$scratch/Words.tsv" 2>&1 >/dev/null); then
        echo "FAILED: $what: no error"
        failures=$((failures + 1))
    elif ! tr -s ' \n' ' ' <<<"$message" | grep -qF -- "$expected"; then
        printf 'FAILED: %s\n  expected: %s\n  got:      %s\n' "$what" "$expected" "$message"
        failures=$((failures + 1))
    else
        echo "ok: $what"
    fi
done <<'CASES'
another header|1s/class/group/|Words.tsv:1: the header must be
a row of three columns|s/^cat\t0\t9681\t0$/cat\t0\t9681/|Words.tsv:2: 3 columns, not 4
an empty line|30{x;p;x}|Words.tsv:30: 0 columns, not 4
a capital letter|s/^cat\t/Cat\t/|Words.tsv:2: the text '?at' is not a word of lower-case letters
a word twice|s/^dog\t/cat\t/|Words.tsv:3: 'cat' is in the table twice
a start that is not a number|s/^dog\t9681\t/dog\t9681x\t/|Words.tsv:3: the start of 'dog', '9681x', is not a whole number
a length left for make-words|s/^dog\t9681\t9923\t/dog\t9681\t\t/|the length of 'dog', '', is not a whole number below 1000000000 (tools/make-words/make-words fills in a start and a length both left empty)
a length past 32 bits|s/^dog\t9681\t9923\t/dog\t9681\t4294967296\t/|Words.tsv:3: the length of 'dog', '4294967296', is not a whole number
a class past the last|$s/[0-9]*$/99/|has class 99; the engine's length classes are 0 to
rows out of class order|25{h;d};26G|Words.tsv:25: 'apple' has class 1, but row 23 is in class 0: the rows go in class order, 24 to a class
an empty clip|s/^dog\t9681\t9923\t/dog\t9681\t0\t/|Words.tsv:3: the clip of 'dog' is empty
a clip as long as the hold|s/^dog\t9681\t9923\t/dog\t9681\t882\t/|Words.tsv:3: the clip of 'dog', 882 samples at 22050 Hz, is no longer than the 40 ms hold
a gap between two clips|s/^dog\t9681\t/dog\t9682\t/|Words.tsv:3: the clip of 'dog' starts at 9682, not at 9681 where the one before it ends
a word missing|$d|Words.tsv: @one-less@ words, not the engine's
CASES

[ "$failures" = 0 ] || { echo "$failures failed"; exit 1; }
