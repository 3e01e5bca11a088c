#!/usr/bin/env bash
# Builds the Debian package and the release archive from the built tree (cpack), checks
# the package's control fields (its Depends in the names of the release it is built on),
# that apt could install it here, both file lists and the copyright file, then unpacks
# both and loads each bundle the way a host does (HostTests: the factory and its two
# classes, a block processed), renders the demo with both packaged copies of sayvel-render and
# lists the audio devices with both packaged copies of sayvel-live; both copies of the
# single-file web page are make web's and refer to nothing outside themselves.
#
# usage: package.sh BUILD_DIR SOURCE_DIR VERSION TARGET_ARCH HOST_TESTS SCRATCH_DIR JUCE_COPIES WEB_PAGE
# (TARGET_ARCH: the bundle's, e.g. x86_64; JUCE_COPIES: those of libpng, libjpeg and zlib
# that JUCE compiles in from its own copies, separated by spaces, or empty; WEB_PAGE:
# make web's sayvel.html)
set -euo pipefail

fail() { echo "package: $*" >&2; exit 1; }

[ $# -eq 8 ] || fail "usage: package.sh BUILD_DIR SOURCE_DIR VERSION TARGET_ARCH HOST_TESTS SCRATCH_DIR JUCE_COPIES WEB_PAGE"
build=$1 source=$2 version=$3 target_arch=$4 host_tests=$5 scratch=$6 juce_copies=$7 web_page=$8
[ -f "$web_page" ] || fail "no $web_page, which the packages carry: run make web first"
notice="$build/packaging/NOTICE"
arch=$(dpkg --print-architecture)
bundle_arch="$target_arch-linux"

rm -rf "$scratch"
mkdir -p "$scratch"
cpack --config "$build/CPackConfig.cmake" -B "$scratch" >"$scratch/cpack.log" 2>&1 \
    || { cat "$scratch/cpack.log" >&2; fail "cpack failed"; }

deb="$scratch/sayvel_${version}-1_${arch}.deb"
archive_name="sayvel-${version}-linux-$target_arch"
tgz="$scratch/$archive_name.tar.gz"
[ -f "$deb" ] && [ -f "$tgz" ] || fail "cpack made $(ls "$scratch"), not $(basename "$deb") and $(basename "$tgz")"

#-------------------------------------------------------------------------------
field() { dpkg-deb -f "$deb" "$1"; }
expect_field() {
    [ "$(field "$1")" = "$2" ] || fail "control field $1 is '$(field "$1")', not '$2'"
}

expect_field Package sayvel
expect_field Version "${version}-1"
expect_field Architecture "$arch"
expect_field Section sound
expect_field Priority optional
field Maintainer | grep -Eq '^[^<>]+ <[^<>@ ]+@[^<> ]+>$' || fail "Maintainer '$(field Maintainer)' is not 'Name <address>'"
[ "$(field Description | wc -l)" -ge 4 ] || fail "the Description has no paragraph under its summary"

# dpkg-shlibdeps writes each library the binaries link, with the version they need,
# under the name of the package that holds it on the release that built it (Debian 13
# renamed libasound2 and libpng16-16 to libasound2t64 and libpng16-16t64). A library
# that JUCE compiles in from its own copy is no dependency, and NOTICE carries its
# licence instead.
depends=$(field Depends)
depends_on() { sed 's/, /\n/g' <<<"$depends" | grep -Fq "$1 (>= "; }
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
package_of() {
    local package
    package=$(dpkg-query -S "*/$multiarch/$1" 2>/dev/null | sed -n "s/^\([^:,]*\):$arch: .*/\1/p" | head -n 1)
    [ -n "$package" ] || fail "no installed package holds $1"
    echo "$package"
}
for library in libc.so.6 libstdc++.so.6 libgcc_s.so.1 libfreetype.so.6 libfontconfig.so.1 libasound.so.2 libjack.so.0; do
    package=$(package_of "$library")
    depends_on "$package" || fail "Depends lacks a versioned $package, which holds $library here: $depends"
done
for library_soname in libpng:libpng16.so.16 libjpeg:libjpeg.so.62 zlib:libz.so.1; do
    library=${library_soname%:*}
    package=$(package_of "${library_soname#*:}")
    if [[ " $juce_copies " = *" $library "* ]]; then
        ! grep -Fq "$package" <<<"$depends" || fail "Depends names $package, but JUCE compiles in its own $library: $depends"
        grep -q "^$library (" "$notice" || fail "NOTICE lacks the licence of the $library that JUCE compiles in"
    else
        depends_on "$package" || fail "Depends lacks a versioned $package: $depends"
        ! grep -q "^$library (" "$notice" || fail "NOTICE carries the licence of a $library that is not compiled in"
    fi
done

# The package installs on the release that built it: apt, simulating, finds every
# dependency among what this system has or its archive offers, and removes nothing.
installing=$(apt-get install --simulate --no-install-recommends "$deb" 2>&1) \
    || { echo "$installing" >&2; fail "apt cannot install $(basename "$deb") here"; }
grep -Eq '^Inst sayvel |^sayvel is already the newest version' <<<"$installing" \
    || { echo "$installing" >&2; fail "apt would not install sayvel from $(basename "$deb")"; }
! grep -q '^Remv ' <<<"$installing" || { echo "$installing" >&2; fail "installing $(basename "$deb") would remove packages"; }

#-------------------------------------------------------------------------------
expect_list() {
    local what=$1 expected=$2 actual
    actual=$(cat)
    [ "$actual" = "$expected" ] || fail "$what differs:"$'\n'"$(diff <(echo "$expected") <(echo "$actual"))"
}

dpkg-deb -c "$deb" | awk '{ print $1, $2, $6 }' | sort -k3 | expect_list "the package's file list" "\
drwxr-xr-x root/root ./usr/
drwxr-xr-x root/root ./usr/bin/
-rwxr-xr-x root/root ./usr/bin/sayvel-live
-rwxr-xr-x root/root ./usr/bin/sayvel-render
drwxr-xr-x root/root ./usr/lib/
drwxr-xr-x root/root ./usr/lib/vst3/
drwxr-xr-x root/root ./usr/lib/vst3/Sayvel.vst3/
drwxr-xr-x root/root ./usr/lib/vst3/Sayvel.vst3/Contents/
drwxr-xr-x root/root ./usr/lib/vst3/Sayvel.vst3/Contents/Resources/
-rw-r--r-- root/root ./usr/lib/vst3/Sayvel.vst3/Contents/Resources/moduleinfo.json
drwxr-xr-x root/root ./usr/lib/vst3/Sayvel.vst3/Contents/$bundle_arch/
-rw-r--r-- root/root ./usr/lib/vst3/Sayvel.vst3/Contents/$bundle_arch/Sayvel.so
drwxr-xr-x root/root ./usr/share/
drwxr-xr-x root/root ./usr/share/applications/
-rw-r--r-- root/root ./usr/share/applications/sayvel-live.desktop
drwxr-xr-x root/root ./usr/share/doc/
drwxr-xr-x root/root ./usr/share/doc/sayvel/
-rw-r--r-- root/root ./usr/share/doc/sayvel/README.md
-rw-r--r-- root/root ./usr/share/doc/sayvel/changelog.Debian.gz
-rw-r--r-- root/root ./usr/share/doc/sayvel/copyright
drwxr-xr-x root/root ./usr/share/icons/
drwxr-xr-x root/root ./usr/share/icons/hicolor/
drwxr-xr-x root/root ./usr/share/icons/hicolor/scalable/
drwxr-xr-x root/root ./usr/share/icons/hicolor/scalable/apps/
-rw-r--r-- root/root ./usr/share/icons/hicolor/scalable/apps/sayvel-live.svg
drwxr-xr-x root/root ./usr/share/man/
drwxr-xr-x root/root ./usr/share/man/man1/
-rw-r--r-- root/root ./usr/share/man/man1/sayvel-live.1.gz
-rw-r--r-- root/root ./usr/share/man/man1/sayvel-render.1.gz
drwxr-xr-x root/root ./usr/share/sayvel/
-rw-r--r-- root/root ./usr/share/sayvel/sayvel.html"

tar -tzf "$tgz" | sort | expect_list "the archive's file list" "\
$archive_name/LICENSE
$archive_name/LICENSE.Apache-2.0
$archive_name/LICENSE.GPL-3
$archive_name/NOTICE
$archive_name/README.md
$archive_name/Sayvel.vst3/
$archive_name/Sayvel.vst3/Contents/
$archive_name/Sayvel.vst3/Contents/Resources/
$archive_name/Sayvel.vst3/Contents/Resources/moduleinfo.json
$archive_name/Sayvel.vst3/Contents/$bundle_arch/
$archive_name/Sayvel.vst3/Contents/$bundle_arch/Sayvel.so
$archive_name/bin/
$archive_name/bin/sayvel-live
$archive_name/bin/sayvel-render
$archive_name/sayvel.html
$archive_name/share/
$archive_name/share/applications/
$archive_name/share/applications/sayvel-live.desktop
$archive_name/share/icons/
$archive_name/share/icons/hicolor/
$archive_name/share/icons/hicolor/scalable/
$archive_name/share/icons/hicolor/scalable/apps/
$archive_name/share/icons/hicolor/scalable/apps/sayvel-live.svg
$archive_name/share/man/
$archive_name/share/man/man1/
$archive_name/share/man/man1/sayvel-live.1
$archive_name/share/man/man1/sayvel-render.1"

#-------------------------------------------------------------------------------
root="$scratch/deb"
dpkg-deb -x "$deb" "$root"
tar -xzf "$tgz" -C "$scratch"

# The copyright file is the build's notices, then the licence, both unchanged.
copyright="$root/usr/share/doc/sayvel/copyright"
head -n "$(wc -l <"$notice")" "$copyright" | cmp -s - "$notice" || fail "the copyright file does not start with the build's NOTICE"
tail -n "$(wc -l <"$source/LICENSE")" "$copyright" | cmp -s - "$source/LICENSE" || fail "the copyright file does not end with LICENSE"
cmp -s "$scratch/$archive_name/NOTICE" "$notice" || fail "the archive's NOTICE is not the build's"
cmp -s "$scratch/$archive_name/LICENSE" "$source/LICENSE" || fail "the archive's LICENSE is not the repository's"

# NOTICE names the JUCE that the plug-in was compiled with, as JUCE states it in its code.
module="$root/usr/lib/vst3/Sayvel.vst3/Contents/$bundle_arch/Sayvel.so"
juce=$(grep -aoE -m 1 'JUCE v[0-9]+\.[0-9]+\.[0-9]+' "$module" | head -n 1) || fail "$module states no JUCE version"
grep -Eq "^1\. JUCE ${juce#JUCE v}[,.]" "$notice" || fail "NOTICE does not name ${juce#JUCE v} as the JUCE compiled in"

for binary in "$root/usr/bin/sayvel-render" "$root/usr/bin/sayvel-live" \
    "$scratch/$archive_name/bin/sayvel-render" "$scratch/$archive_name/bin/sayvel-live" \
    "$root/usr/lib/vst3/Sayvel.vst3/Contents/$bundle_arch/Sayvel.so"; do
    ! readelf -S "$binary" | grep -q '\.symtab' || fail "$binary is not stripped"
    ! readelf -d "$binary" | grep -Eq 'RPATH|RUNPATH' || fail "$binary carries a library search path"
done

for bundle in "$root/usr/lib/vst3/Sayvel.vst3" "$scratch/$archive_name/Sayvel.vst3"; do
    output=$(SAYVEL_VST3_MODULE="$bundle/Contents/$bundle_arch/Sayvel.so" "$host_tests" \
        --gtest_filter='HostTest.FactoryDescribesTheVendorAndItsTwoClasses:HostTest.ProcessesABlockOfSilenceOnStereoBuses' 2>&1) \
        || { echo "$output" >&2; fail "the host tests fail on $bundle"; }
    grep -q '^\[  PASSED  \] 2 tests' <<<"$output" || { echo "$output" >&2; fail "the host tests did not run on $bundle"; }
done

for render in "$root/usr/bin/sayvel-render" "$scratch/$archive_name/bin/sayvel-render"; do
    said=$("$render" --demo --seed 7 "$scratch/demo.wav" 2>&1) || { echo "$said" >&2; fail "$render failed"; }
    grep -q 'demo phrase: 9 words' <<<"$said" || { echo "$said" >&2; fail "$render spoke other than 9 words"; }
done

# sayvel-live lists the device types it was built with, with or without a server to list.
for live in "$root/usr/bin/sayvel-live" "$scratch/$archive_name/bin/sayvel-live"; do
    devices=$(XDG_CONFIG_HOME="$scratch/config" "$live" --list-devices 2>&1) || { echo "$devices" >&2; fail "$live --list-devices failed"; }
    grep -q '^ALSA' <<<"$devices" && grep -q '^JACK' <<<"$devices" || { echo "$devices" >&2; fail "$live lists no ALSA and JACK"; }
done
[ "$(grep -c '^Exec=sayvel-live$\|^Icon=sayvel-live$' "$root/usr/share/applications/sayvel-live.desktop")" -eq 2 ] \
    || fail "the desktop entry does not start sayvel-live with its icon"

# The web page opens from disk anywhere: each reference in it, and in the modules it
# carries as data: URLs, is a data: URL or a file it holds in a <script data-file>.
for page in "$root/usr/share/sayvel/sayvel.html" "$scratch/$archive_name/sayvel.html"; do
    cmp -s "$page" "$web_page" || fail "$page is not make web's sayvel.html"
done
[ "$(stat -c %s "$web_page")" -lt 10000000 ] || fail "sayvel.html has grown to $(stat -c %s "$web_page") bytes, past 10 MB"
python3 - "$web_page" <<'END' || fail "sayvel.html refers to files or addresses outside itself"
import base64, re, sys
html = open(sys.argv[1]).read()
held = dict(re.findall(r'<script type="application/octet-stream" data-file="([^"]+)">([^<]*)</script>', html))
outside = [r for r in re.findall(r'\b(?:src|href)="([^"]*)"', html) if not r.startswith(("data:", "#"))]
module = "data:text/javascript;base64,"
scripts = re.findall(r'<script type="module">(.*?)</script>', html, re.S) \
    + [base64.b64decode(text[len(module):]).decode() for text in held.values() if text.startswith(module)]
while scripts:
    text = scripts.pop()
    for specifier in re.findall(r'''(?:\bfrom\s*|\bimport\s*\(?\s*)['"]([^'"]+)['"]''', text):
        if specifier.startswith(module):
            scripts.append(base64.b64decode(specifier[len(module):]).decode())
        else:
            outside.append(specifier)
    outside += [name for name in re.findall(r'''\b(?:moduleUrl|fileBytes)\(\s*['"]([^'"]+)['"]''', text) if name not in held]
    outside += re.findall(r'''https?://[^\s'"`]+''', text)
if outside:
    sys.exit("sayvel.html refers to " + ", ".join(sorted(set(outside))))
END

echo "package: $(basename "$deb") ($(stat -c %s "$deb") bytes) and $(basename "$tgz") ($(stat -c %s "$tgz") bytes) checked"
