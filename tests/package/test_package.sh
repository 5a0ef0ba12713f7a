#!/usr/bin/env bash
# Builds the Debian package of a build directory, unpacks it into a scratch root and runs the
# unpacked programs as an installed copy: from their own directory, through a link as /usr/bin
# holds, and with that directory not writable.
#
#     tests/package/test_package.sh BUILD_DIR
set -uo pipefail

build=$(cd "${1:?usage: test_package.sh BUILD_DIR}" && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tarvio-package-XXXXXX")
cleanup() {
    chmod -R u+w "$scratch" 2>/dev/null
    rm -rf "$scratch"
}
trap cleanup EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# cpack keeps its staging tree and the package under -B, away from the build directory.
if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1; then
    cat "$scratch/cpack.log" >&2
    echo "FAIL: cpack" >&2
    exit 1
fi
debs=("$scratch"/out/*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
    echo "FAIL: expected one package in $scratch/out, found: ${debs[*]}" >&2
    exit 1
fi
deb=${debs[0]}
echo "package: $(basename "$deb"), $(du -k "$deb" | cut -f1) KB"

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for needed in libqt6widgets6 libqt6printsupport6 qt6-qpa-plugins fonts-liberation xdg-utils; do
    [[ ",$depends," =~ [,\ ]$needed[,\ ] ]] || fail "the package does not depend on $needed"
done

root=$scratch/root
dpkg -x "$deb" "$root" || { echo "FAIL: dpkg -x" >&2; exit 1; }
home=$root/opt/tarvio

for file in tarvio tarvio-cli; do
    [ -x "$home/$file" ] || fail "opt/tarvio/$file is missing or not executable"
done
for name in DrugData Regimens; do
    for ext in txd kxb klg kxs; do
        [ -f "$home/Data/$name.$ext" ] || fail "opt/tarvio/Data/$name.$ext is missing"
    done
done
for page in index.html Introduction_to_Tarvio.html; do
    [ -f "$home/help/$page" ] || fail "opt/tarvio/help/$page is missing"
done
for program in tarvio tarvio-cli; do
    target=$(readlink "$root/usr/bin/$program")
    [ "$target" = "/opt/tarvio/$program" ] || fail "usr/bin/$program links to '$target'"
done
desktop=$root/usr/share/applications/tarvio.desktop
[ -f "$desktop" ] || fail "the desktop entry is missing"
[ -f "$root/usr/share/icons/hicolor/scalable/apps/tarvio.svg" ] || fail "the icon is missing"
grep -qx 'Exec=tarvio' "$desktop" || fail "the desktop entry does not start tarvio"
grep -qx 'Icon=tarvio' "$desktop" || fail "the desktop entry does not name the icon"
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$desktop" || fail "desktop-file-validate"
fi

# The links in usr/bin point into the real /opt; this one points into the scratch root the
# same way, so the programs must look past it to find their data and help.
mkdir -p "$scratch/bin" "$scratch/home"
for program in tarvio tarvio-cli; do
    ln -s "$home/$program" "$scratch/bin/$program"
done

run_cli() {
    (cd / && env HOME="$scratch/home" "$@")
}
for cli in "$home/tarvio-cli" "$scratch/bin/tarvio-cli"; do
    run_cli "$cli" check >"$scratch/check.out" 2>&1 || {
        cat "$scratch/check.out" >&2
        fail "$cli check"
    }
    run_cli "$cli" drug cisplatin >"$scratch/drug.out" 2>&1 || {
        cat "$scratch/drug.out" >&2
        fail "$cli drug cisplatin"
    }
    grep -qi cisplatin "$scratch/drug.out" || fail "$cli drug cisplatin found no cisplatin"
done

# An installed copy: nobody may write its directory. The desktop program must start, keep its
# settings and history with the user and leave its own directory as it was.
chmod -R a-w "$home"
before=$(cd "$home" && find . | sort)
(
    cd /
    env -u XDG_CONFIG_HOME -u XDG_DATA_HOME HOME="$scratch/home" QT_QPA_PLATFORM=offscreen \
        timeout 5 "$scratch/bin/tarvio" >"$scratch/gui.out" 2>&1
    echo $? >"$scratch/gui.rc"
)
rc=$(cat "$scratch/gui.rc")
if [ "$rc" != 124 ]; then
    cat "$scratch/gui.out" >&2
    fail "the desktop program ended by itself (status $rc) instead of running"
fi
[ -d "$scratch/home/.local/share/tarvio" ] || fail "no per-user history directory was made"
[ -f "$scratch/home/.config/tarvio/registry.reg" ] || fail "no per-user settings were written"
after=$(cd "$home" && find . | sort)
[ "$before" = "$after" ] || fail "the desktop program wrote into its own directory"

if [ $failures -ne 0 ]; then
    echo "$failures failure(s)" >&2
    exit 1
fi
echo "the package installs and runs"
