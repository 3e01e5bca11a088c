# Shared by the set-up scripts: apt as root, and source packages fetched from
# Debian's trixie archive through the machine's own mirror. Source this file;
# the caller defines die().

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

apt_get() { as_root apt-get -o DPkg::Lock::Timeout=600 "$@"; }

# The machine's own Debian mirror, as its apt sources name it for bookworm.
debian_mirror() {
    local uri=""
    if compgen -G "/etc/apt/sources.list.d/*.sources" >/dev/null; then
        uri=$(awk '/^URIs:/ { u = $2 } /^Suites:/ { for (i = 2; i <= NF; i++) if ($i == "bookworm") { print u; exit } }' \
                  /etc/apt/sources.list.d/*.sources)
    fi
    if [ -z "$uri" ] && [ -f /etc/apt/sources.list ]; then
        uri=$(awk '$1 == "deb" && $0 ~ / bookworm / { for (i = 2; i <= NF; i++) if ($i !~ /^\[/ && $i ~ /:\/\//) { print $i; exit } }' \
                  /etc/apt/sources.list)
    fi
    [ -n "$uri" ] || die "no bookworm entry found in the apt sources; cannot derive a Debian mirror"
    echo "$uri"
}

# fetch_trixie_source PACKAGE=VERSION DEST: downloads a trixie source package into
# DEST with a private apt list, leaving the machine's own lists alone. Returns
# apt-get source's status (its files are checked against the Sources index).
fetch_trixie_source() {
    local package=$1 dest=$2 mirror tmp status=0
    mirror=$(debian_mirror) || exit 1
    tmp=$(mktemp -d)
    chmod 755 "$tmp" # so that apt can fetch as its _apt user
    mkdir -p "$tmp/lists/partial" "$dest"
    echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror trixie main" >"$tmp/src.list"
    local opts=(-o Dir::Etc::SourceList="$tmp/src.list" -o Dir::Etc::SourceParts=/dev/null -o Dir::State::Lists="$tmp/lists")
    if ! apt_get "${opts[@]}" -qq update; then
        rm -rf "$tmp"
        die "apt-get update of the trixie source index failed"
    fi
    (cd "$dest" && apt_get "${opts[@]}" -qq source --download-only "$package") || status=$?
    rm -rf "$tmp"
    return $status
}
