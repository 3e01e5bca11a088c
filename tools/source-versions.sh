# Which version of a Debian source package the set-up builds from: the one we
# test with while the archive offers it, else the newest that fits. Sourced by
# tools/bootstrap, tools/build-validator and tests/source-versions.sh; each
# function reads the package's records, as `apt-cache showsrc` prints them, on stdin.

# The JUCE we test with; SAYVEL_JUCE_VERSION names another to prefer.
juce_preferred=${SAYVEL_JUCE_VERSION:-8.0.6+ds-2}

# pick_version PREFERRED [PATTERN]: prints PREFERRED if offered, else the newest
# revision of its upstream version, else the newest version whose upstream part
# matches the glob PATTERN; fails when none is offered.
pick_version() {
    local preferred=$1 pattern=${2:-} offered v best=""
    mapfile -t offered < <(sed -n 's/^Version: //p')
    for v in "${offered[@]}"; do
        [ "$v" = "$preferred" ] && { echo "$v"; return; }
    done
    for v in "${offered[@]}"; do
        [ "$(upstream "$v")" = "$(upstream "$preferred")" ] || continue
        [ -z "$best" ] || dpkg --compare-versions "$v" gt "$best" && best=$v
    done
    if [ -z "$best" ] && [ -n "$pattern" ]; then
        for v in "${offered[@]}"; do
            [[ $(upstream "$v") == $pattern ]] || continue
            [ -z "$best" ] || dpkg --compare-versions "$v" gt "$best" && best=$v
        done
    fi
    [ -n "$best" ] && echo "$best"
}

# A version without its epoch and Debian revision.
upstream() { local v=${1#*:}; echo "${v%-*}"; }

# choose_juce_version: the preferred JUCE, else its newest revision, else any
# JUCE 8.0.x; when there is none, says how to build without it.
choose_juce_version() {
    pick_version "$juce_preferred" '8.0.*' && return
    cat >&2 <<'EOF'
bootstrap: Debian's archive offers no JUCE 8 source package (juce 8.0.x).
bootstrap: build with a JUCE 8 from elsewhere; the bootstrap then sets up the rest:
bootstrap:   make test JUCE_DIR=/path/to/JUCE   a JUCE 8 source tree of yours (CMake: -DSAYVEL_JUCE_DIR=/path/to/JUCE)
bootstrap:   make test FETCH_JUCE=1             JUCE 8.0.10, which CMake fetches from its git repository (needs internet)
bootstrap: (the same works for make build, make demo and make install)
EOF
    return 1
}
