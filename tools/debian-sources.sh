# Shared by the set-up scripts: apt as root, and source packages fetched from
# Debian's trixie archive (on Debian 12 as on 13) through the machine's own mirror. Source this file;
# the caller defines die() and setup_log, the file that takes apt's and dpkg's output.

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

# Never a question: apt's output goes to the log, where nobody would see it.
apt_get() { as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 "$@"; }

# logged COMMAND...: runs COMMAND with its output going to the set-up log.
logged() { "$@" >>"$setup_log" 2>&1; }

# die_logged MESSAGE: stops after a logged command failed, showing the log's end.
die_logged() {
    { echo "--- the end of $setup_log:"; tail -n 20 "$setup_log"; echo "---"; } >&2
    die "$*"
}

# The release the machine runs, as /etc/os-release names it.
release_codename() { (. /etc/os-release 2>/dev/null && echo "${VERSION_CODENAME:-}"); }
release_name() { (. /etc/os-release 2>/dev/null && echo "${PRETTY_NAME:-a system without /etc/os-release}") || echo "a system without /etc/os-release"; }

# The machine's own Debian mirror, as its apt sources name it for the release it runs.
debian_mirror() {
    local uri="" release
    release=$(release_codename)
    [ -n "$release" ] || die "$(release_name) names no release (VERSION_CODENAME in /etc/os-release); cannot derive a Debian mirror"
    if compgen -G "/etc/apt/sources.list.d/*.sources" >/dev/null; then
        uri=$(awk -v release="$release" '/^URIs:/ { u = $2 } /^Suites:/ { for (i = 2; i <= NF; i++) if ($i == release) { print u; exit } }' \
                  /etc/apt/sources.list.d/*.sources)
    fi
    if [ -z "$uri" ] && [ -f /etc/apt/sources.list ]; then
        uri=$(awk -v release="$release" '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i == release) found = 1 }
                  found { for (i = 2; i <= NF; i++) if ($i !~ /^\[/ && $i ~ /:\/\//) { print $i; exit } }' \
                  /etc/apt/sources.list)
    fi
    [ -n "$uri" ] || die "no $release entry found in the apt sources of $(release_name); cannot derive a Debian mirror." \
        "The bootstrap needs Debian's archive, as an entry for suite $release in /etc/apt/sources.list or /etc/apt/sources.list.d"
    echo "${uri%/}"
}

# open_trixie_index: fetches trixie's source index into a private apt list, which
# leaves the machine's own lists alone; apt checks it against the archive's
# signed Release file.
open_trixie_index() {
    [ -n "${trixie_dir:-}" ] && return
    local mirror
    mirror=$(debian_mirror) || exit 1
    trixie_dir=$(mktemp -d)
    trap 'rm -rf "$trixie_dir"' EXIT
    chmod 755 "$trixie_dir" # so that apt can fetch as its _apt user
    mkdir -p "$trixie_dir/lists/partial"
    echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror trixie main" >"$trixie_dir/src.list"
    trixie_opts=(-o Dir::Etc::SourceList="$trixie_dir/src.list" -o Dir::Etc::SourceParts=/dev/null
                 -o Dir::State::Lists="$trixie_dir/lists" -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache=)
    logged apt_get "${trixie_opts[@]}" update || die_logged "apt-get update of the trixie source index failed"
}

# trixie_sources PACKAGE: the index's records of the source package PACKAGE.
trixie_sources() {
    apt-cache "${trixie_opts[@]}" -o APT::Cache::Only-Source=true showsrc "$1" 2>>"$setup_log" || true
}

# source_files VERSION: the path in the archive and SHA-256 sum of each file of
# that version, from the records on stdin.
source_files() {
    awk -v version="$1" 'BEGIN { RS = ""; FS = "\n" }
        {
            n = 0; sums = 0; v = ""; dir = ""
            for (i = 1; i <= NF; i++) {
                if ($i ~ /^Version: /) v = substr($i, 10)
                else if ($i ~ /^Directory: /) dir = substr($i, 12)
                else if ($i ~ /^Checksums-Sha256:/) sums = 1
                else if (sums && $i ~ /^ /) { split($i, f, " "); sum[++n] = f[1]; name[n] = f[3] }
                else sums = 0
            }
            if (v == version) { for (k = 1; k <= n; k++) print dir "/" name[k], sum[k]; exit }
        }'
}

# fetch_trixie_source PACKAGE VERSION DEST [GLOB]: downloads the files of that
# source package whose names match GLOB (all by default) into DEST; apt checks
# each one against the SHA-256 sum the index gives. A file already there with
# that sum is kept. apt-helper writes into DEST as the calling user, not as
# apt's _apt user, who may have no access to DEST.
fetch_trixie_source() {
    local package=$1 version=$2 dest=$3 glob=${4:-*} mirror path sum name count=0
    mirror=$(debian_mirror) || exit 1
    mkdir -p "$dest"
    while read -r path sum; do
        name=${path##*/}
        [[ $name == $glob ]] || continue
        count=$((count + 1))
        echo "$sum  $dest/$name" | sha256sum --check --status 2>/dev/null && continue
        rm -f "$dest/$name"
        logged /usr/lib/apt/apt-helper -o APT::Sandbox::User=root download-file "$mirror/$path" "$dest/$name" "SHA256:$sum" \
            || die_logged "could not download $name from Debian's archive"
    done < <(trixie_sources "$package" | source_files "$version")
    [ "$count" -gt 0 ] || die "the archive's index lists no files for $package $version"
}
