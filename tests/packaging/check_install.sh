#!/usr/bin/env bash
# The installed tree: `cmake --install` into a scratch DESTDIR puts every file in its standard place
# and nothing else; the desktop entry, the AppStream metainfo and the manual page pass their
# validators; the icons have their sizes; the installed program, started as a user starts it, keeps
# its data in the user's data folder. As root, also: an ordinary user gets ping replies through a
# copy of the installed echo helper that has cap_net_raw, as the package's maintainer script gives it,
# and the helper holds no capability once it serves.
#
# check_install.sh BUILD-DIR APP-ID ECHO-TOOL
set -euo pipefail

build=$1
id=$2
echo_tool=$3
scratch=$(mktemp -d)
program_pid=""
cleanup() {
    if [ -n "$program_pid" ]; then
        kill "$program_pid" 2>/dev/null || true
        wait "$program_pid" 2>/dev/null || true
    fi
    rm -rf "$scratch"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

root=$scratch/root
DESTDIR=$root cmake --install "$build" --prefix /usr >/dev/null

# Every file, and nothing beside them.
expected="./usr/bin/lanzhou
./usr/libexec/lanzhou/lanzhou-echo
./usr/share/applications/$id.desktop
./usr/share/doc/lanzhou/README.Debian
./usr/share/doc/lanzhou/changelog.gz
./usr/share/doc/lanzhou/copyright"
for size in 128 16 22 24 256 32 48 64; do
    expected+=$'\n'"./usr/share/icons/hicolor/${size}x${size}/apps/$id.png"
done
expected+="
./usr/share/icons/hicolor/scalable/apps/$id.svg
./usr/share/lanzhou/help/3389.html
./usr/share/lanzhou/help/screenshot.png
./usr/share/man/man1/lanzhou.1.gz
./usr/share/metainfo/$id.metainfo.xml"
actual=$(cd "$root" && find . ! -type d | LC_ALL=C sort)
if [ "$actual" != "$(LC_ALL=C sort <<<"$expected")" ]; then
    diff <(LC_ALL=C sort <<<"$expected") <(echo "$actual") >&2 || true
    fail "the installed files are not the expected ones (< expected, > installed)"
fi
[ -z "$(find "$root" -perm /6000)" ] || fail "set-user-ID or set-group-ID files: $(find "$root" -perm /6000)"
[ -z "$(find "$root" -type d ! -perm 755)" ] || fail "folders that are not 0755: $(find "$root" -type d ! -perm 755)"
[ -z "$(find "$root" -type f -perm /022)" ] || fail "files writable by others: $(find "$root" -type f -perm /022)"
for program in usr/bin/lanzhou usr/libexec/lanzhou/lanzhou-echo; do
    [ "$(stat -c %a "$root/$program")" = 755 ] || fail "$program is not 0755"
done

# The desktop entry, the metainfo that names it, and the icon and program they name.
desktop=$root/usr/share/applications/$id.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate: $desktop"
grep -qx 'Name=岚舟服务器管理' "$desktop" || fail "the menu entry's name"
grep -qx 'Exec=lanzhou' "$desktop" || fail "the desktop entry starts another program"
grep -qx "Icon=$id" "$desktop" || fail "the desktop entry names another icon"
grep -qx 'Categories=Network;RemoteAccess;' "$desktop" || fail "the desktop entry's categories"
grep -q '^Keywords=.*RDP' "$desktop" || fail "the desktop entry's keywords"
metainfo=$root/usr/share/metainfo/$id.metainfo.xml
appstreamcli validate --no-net --pedantic "$metainfo" || fail "appstreamcli validate: $metainfo"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" || fail "the metainfo names another desktop entry"
grep -q '<screenshot type="default">' "$metainfo" || fail "the metainfo has no screenshot"

for size in 16 22 24 32 48 64 128 256; do
    file -b "$root/usr/share/icons/hicolor/${size}x${size}/apps/$id.png" | grep -q "PNG image data, $size x $size," ||
        fail "the ${size}x${size} icon is $(file -b "$root/usr/share/icons/hicolor/${size}x${size}/apps/$id.png")"
done

# The manual page renders without a warning (what lintian checks).
gzip -t "$root/usr/share/man/man1/lanzhou.1.gz"
warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z \
    "$root/usr/share/man/man1/lanzhou.1.gz" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "the manual page: $warnings"

# The installed program, started as a user starts it (as root here, /usr/bin is writable: the data
# must still not go there).
home=$scratch/home
mkdir -p "$home" && mkdir -m 700 "$scratch/run"
env -u LANZHOU_DATA_DIR HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" \
    XDG_RUNTIME_DIR="$scratch/run" QT_QPA_PLATFORM=offscreen "$root/usr/bin/lanzhou" >"$scratch/program.log" 2>&1 &
program_pid=$!
data=$home/data/lanzhou/ClientData.Dat
for _ in $(seq 300); do
    [ -s "$data" ] && break
    [ -e "$root/usr/bin/ClientData.Dat" ] && break
    kill -0 "$program_pid" 2>/dev/null || break
    sleep 0.1
done
kill "$program_pid" && wait "$program_pid" 2>/dev/null || true
program_pid=""
[ -z "$(find "$root" -name ClientData.Dat)" ] || fail "data beside the installed program: $(find "$root" -name ClientData.Dat)"
[ -s "$data" ] || fail "the installed program made no $data: $(cat "$scratch/program.log")"

# An ordinary user and the echo helper with the capability the package gives it.
if [ "$(id -u)" != 0 ]; then
    echo "not root: the echo helper's capability for an ordinary user is not checked"
    exit 0
fi
copies=""
for folder in /tmp /var/tmp; do
    if ! findmnt -no OPTIONS --target "$folder" | tr , '\n' | grep -qx nosuid; then
        copies=$(mktemp -d "$folder/lanzhou-capability-XXXXXX")
        break
    fi
done
if [ -z "$copies" ]; then
    echo "no folder without nosuid for a file with a capability: the echo helper's capability is not checked"
    exit 0
fi
trap 'cleanup; rm -rf "$copies"' EXIT
chmod 755 "$copies"
cp "$root/usr/libexec/lanzhou/lanzhou-echo" "$copies/with-capability"
cp "$root/usr/libexec/lanzhou/lanzhou-echo" "$copies/without-capability"
cp "$echo_tool" "$copies/echo_through_helper"
# The line of the maintainer script, on the copy.
if ! setcap cap_net_raw+p "$copies/with-capability"; then
    echo "the file system here refuses file capabilities: the echo helper's capability is not checked"
    exit 0
fi
as_user() {
    setpriv --reuid=65534 --regid=65534 --clear-groups --inh-caps=-all \
        "$copies/echo_through_helper" "$@"
}
output=$(as_user "$copies/with-capability" 127.0.0.1) || fail "an ordinary user through the helper: $output"
grep -q '^this program: CapPrm=0000000000000000 CapEff=0000000000000000$' <<<"$output" ||
    fail "the user's own program holds a capability: $output"
grep -q '^helper: CapPrm=0000000000000000 CapEff=0000000000000000$' <<<"$output" ||
    fail "the helper keeps a capability while it serves: $output"
grep -q '^reply from 127.0.0.1$' <<<"$output" || fail "no ping reply through the helper: $output"
if output=$(as_user "$copies/without-capability" 127.0.0.1); then
    fail "the helper without the capability got a raw socket: $output"
fi
grep -q 'may not open a raw ICMP socket' <<<"$output" || fail "the helper without the capability: $output"
echo "the installed tree, its program and its echo helper are as they should be"
