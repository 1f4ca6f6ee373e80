#!/usr/bin/env bash
# The Debian package as a user gets it: built from the build folder, linted, installed with apt,
# started from the installed files on the test display, ended, and purged without a trace.
# Run under scripts/with-display.sh, as root or with sudo. Usage: scripts/test-package.sh [BUILD]
#
# A tovi package already on the machine (a user's, or one left by a run that was killed) is
# purged first: the package test owns the name for as long as it runs.
set -euo pipefail
build=$(realpath "${1:-build}")
cd "$(dirname "$0")/.."
started=$SECONDS

app_id=com.corvel.tovi
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
as_root() { "${sudo_cmd[@]}" "$@"; }
apt_quiet() {
  as_root env DEBIAN_FRONTEND=noninteractive apt-get -q -y -o DPkg::Lock::Timeout=120 "$@" >"$work/apt.log" 2>&1 ||
    { cat "$work/apt.log" >&2; return 1; }
}

# Where the package puts its files, named once; the extracted package mirrors them under $work/root.
installed_binary=/usr/bin/tovi
installed_entry=/usr/share/applications/$app_id.desktop
installed_metainfo=/usr/share/metainfo/$app_id.metainfo.xml
installed_reader=/usr/libexec/tovi/tovi-input-reader
installed_policy=/usr/share/polkit-1/actions/com.corvel.tovi.read-input.policy
icon_png() { echo "/usr/share/icons/hicolor/$1x$1/apps/$app_id.png"; }

# Every file the package must hold; the icon folders also say each PNG's size.
expected=(
  "$installed_binary"
  "$installed_entry"
  "$installed_metainfo"
  "$installed_reader"
  "$installed_policy"
  /usr/share/icons/hicolor/scalable/apps/$app_id.svg
  /usr/share/man/man1/tovi.1.gz
  /usr/share/doc/tovi/copyright
  /usr/share/doc/tovi/changelog.gz
)
for size in 16 32 48 64 128 256; do expected+=("$(icon_png "$size")"); done

work=$(mktemp -d)
chmod 755 "$work" # apt reads the .deb as its own unprivileged user
pid=
installed=0
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill -KILL "$pid" 2>/dev/null || true; fi
  if [ "$installed" -eq 1 ]; then as_root dpkg --purge tovi >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
# The package's state word: installed, config-files, unpacked, ...; "not-installed" when dpkg has no record.
tovi_state() { dpkg-query -W -f='${db:Status-Status}' tovi 2>/dev/null || echo not-installed; }
fail() { echo "package: FAILED: $*" >&2; exit 1; }
step() { echo "--- $* ($((SECONDS - started)) s)"; }

step "build"
cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log" >&2; fail "cpack"; }
shopt -s nullglob
debs=("$work"/out/tovi_*.deb)
[ ${#debs[@]} -eq 1 ] || fail "expected one tovi_*.deb, found ${#debs[@]}"
deb=${debs[0]}
version=$(dpkg-deb -f "$deb" Version)
arch=$(dpkg-deb -f "$deb" Architecture)
[ "$(basename "$deb")" = "tovi_${version}_${arch}.deb" ] || fail "file name $(basename "$deb") does not match its fields"
# The version the package carries is the project's, not CPack's default.
project_version=$(sed -nE 's/^project\(tovi VERSION ([0-9.]+).*/\1/p' CMakeLists.txt)
[ "$version" = "$project_version" ] || fail "package version $version, project version $project_version"
echo "$(basename "$deb"): $(du -h "$deb" | cut -f1)"

step "contents and dependencies"
dpkg-deb -c "$deb" | awk '{print $1, $2, $6}' >"$work/contents"
listed=$(awk '{print $3}' "$work/contents" | sed 's|^\./|/|; s|/$||')
for path in "${expected[@]}"; do
  grep -qxF "$path" <<<"$listed" || fail "$path is not in the package"
done
bad_owner=$(awk '$2 != "root/root"' "$work/contents")
[ -z "$bad_owner" ] || fail "files not owned by root: $bad_owner"
dpkg-deb -x "$deb" "$work/root"
# Depends is derived from the libraries the binary links, so each of their packages must be in it.
binary="$work/root$installed_binary"
depends=$(dpkg-deb -f "$deb" Depends)
depends_names=" $(sed -E 's/ *\([^)]*\)//g; s/[,|]/ /g' <<<"$depends") "
mapfile -t needed < <(readelf -d "$binary" | sed -nE 's/.*Shared library: \[(.*)\]/\1/p')
ldd "$binary" >"$work/ldd"
patterns=()
for soname in "${needed[@]}"; do
  path=$(awk -v s="$soname" '$1 == s && $2 == "=>" { print $3 }' "$work/ldd")
  [ -n "$path" ] && [ "$path" != not ] || fail "$soname, which the binary links, is not on this machine"
  # The loader may find a library under /lib where dpkg records /usr/lib, or the reverse.
  patterns+=("*${path#/usr}")
done
# One query for all: each reads the whole package database.
dpkg-query -S "${patterns[@]}" 2>/dev/null | grep -v '^diversion' >"$work/lib-owners" || true
for soname in "${needed[@]}"; do
  line=$(awk -v s="/$soname" 'substr($0, length($0) - length(s) + 1) == s { print; exit }' "$work/lib-owners")
  [ -n "$line" ] || fail "no package holds $soname"
  owner=${line%%:*}
  [[ "$depends_names" == *" $owner "* ]] || fail "Depends lacks $owner (for $soname): $depends"
done
for size in 16 32 48 64 128 256; do
  got=$(identify -format '%wx%h' "$work/root$(icon_png "$size")")
  [ "$got" = "${size}x${size}" ] || fail "the ${size}x${size} icon is $got"
done

step "input reader and its polkit action"
# The reader runs as root through pkexec: an ordinary file, no set-id bit, readable by all.
reader_mode=$(awk -v p="./${installed_reader#/}" '$3 == p { print $1 }' "$work/contents")
[ "$reader_mode" = "-rwxr-xr-x" ] || fail "$installed_reader has mode $reader_mode"
xmllint --noout --dtdvalid /usr/share/polkit-1/policyconfig-1.dtd "$work/root$installed_policy" || fail "the policy does not validate"
exec_path=$(sed -nE 's|.*<annotate key="org.freedesktop.policykit.exec.path">([^<]+)</annotate>.*|\1|p' "$work/root$installed_policy")
[ "$exec_path" = "$installed_reader" ] || fail "the policy's exec.path is '$exec_path', the reader is $installed_reader"

step "lintian"
# Warnings fail too: the package has none, so a new one is looked at rather than let slip.
lintian --fail-on error,warning --display-info "$deb" || fail "lintian"

step "desktop entry and AppStream metadata"
desktop_file="$work/root$installed_entry"
desktop-file-validate "$desktop_file" >"$work/desktop.log" 2>&1 || true
if [ -s "$work/desktop.log" ]; then cat "$work/desktop.log" >&2; fail "desktop-file-validate"; fi
appstreamcli validate --no-net --explain "$work/root$installed_metainfo" || fail "appstreamcli validate"

step "install"
if [ "$(tovi_state)" != not-installed ]; then
  echo "purging the tovi package already on this machine ($(tovi_state) $(dpkg-query -W -f='${Version}' tovi))"
  apt_quiet purge tovi || fail "could not purge the installed tovi package"
fi
installed=1
apt_quiet install --no-install-recommends "$deb" || fail "apt-get install"
[ "$(dpkg-query -W -f='${Status} ${Version}' tovi)" = "install ok installed $version" ] || fail "tovi $version is not installed"
dpkg-query -L tovi | grep -vxF '/.' >"$work/owned"
for path in "${expected[@]}"; do
  [ -e "$path" ] || fail "$path is missing after install"
done
[ -x /usr/bin/tovi ] || fail "/usr/bin/tovi is not executable"
# What the validators cannot see: the names the menu entry and the metadata point at are installed.
entry=/usr/share/applications/$app_id.desktop
exec_name=$(sed -nE 's/^Exec=([^ ]+).*/\1/p' "$entry")
[ "$(command -v "$exec_name")" = /usr/bin/tovi ] || fail "Exec=$exec_name does not start /usr/bin/tovi"
icon=$(sed -n 's/^Icon=//p' "$entry")
for path in /usr/share/icons/hicolor/{16x16,48x48,256x256}/apps/"$icon".png /usr/share/icons/hicolor/scalable/apps/"$icon".svg; do
  [ -f "$path" ] || fail "Icon=$icon, but $path is not installed"
done
launchable=$(sed -nE 's|.*<launchable type="desktop-id">([^<]+)</launchable>.*|\1|p' /usr/share/metainfo/$app_id.metainfo.xml)
[ -f "/usr/share/applications/$launchable" ] || fail "the metadata launches '$launchable', which is not installed"

# polkit reads the installed action as an administrator's tools see it: allowed for the active
# local session after authentication, for nobody else. Its daemon runs on a private system bus.
policy_check=$(as_root env WITH_POLKITD=1 input-reader/tests/with-system-bus.sh \
  pkaction --action-id com.corvel.tovi.read-input --verbose 2>&1) || { echo "$policy_check" >&2; fail "pkaction"; }
for wanted in "implicit any:      no" "implicit inactive: no" "implicit active:   auth_admin_keep" \
  "org.freedesktop.policykit.exec.path -> $installed_reader"; do
  grep -qF "$wanted" <<<"$policy_check" || { echo "$policy_check" >&2; fail "pkaction does not say '$wanted'"; }
done
[ -x "$installed_reader" ] || fail "$installed_reader is not executable"
# Not started through pkexec, the reader refuses, and says why.
reader_status=0
"$installed_reader" </dev/null >"$work/reader.out" 2>"$work/reader.err" || reader_status=$?
[ "$reader_status" -eq 2 ] && [ ! -s "$work/reader.out" ] && grep -q pkexec "$work/reader.err" ||
  fail "the installed reader did not refuse to run without pkexec (status $reader_status)"

step "start"
# A home and XDG folders of its own: the run reads and writes nothing of the machine's user.
home="$work/home"
mkdir -p "$home"/{config,data,cache,state,runtime}
chmod 700 "$home/runtime"
HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" \
  XDG_STATE_HOME="$home/state" XDG_RUNTIME_DIR="$home/runtime" \
  /usr/bin/tovi >/dev/null 2>"$work/tovi.err" &
pid=$!
window=
for _ in $(seq 1 300); do
  window=$(xdotool search --all --onlyvisible --pid "$pid" --name '^Tovi$' 2>/dev/null | head -n 1 || true)
  [ -n "$window" ] && break
  kill -0 "$pid" 2>/dev/null || { cat "$work/tovi.err" >&2; fail "tovi exited before its window appeared"; }
  sleep 0.1
done
[ -n "$window" ] || { cat "$work/tovi.err" >&2; fail "no pet window within 30 s"; }
# Docks group the window under the menu entry only when the entry names the window's class.
wm_class=$(xprop -id "$window" WM_CLASS | sed -nE 's/.*= "[^"]*", "([^"]*)"/\1/p')
entry_class=$(sed -n 's/^StartupWMClass=//p' "$entry")
[ "$wm_class" = "$entry_class" ] || fail "the window's class is '$wm_class', the menu entry says '$entry_class'"
echo "pet window $window, class $wm_class"

step "stop"
kill -TERM "$pid"
status=
for _ in $(seq 1 150); do
  kill -0 "$pid" 2>/dev/null || { status=0; wait "$pid" || status=$?; break; }
  sleep 0.1
done
[ -n "$status" ] || { cat "$work/tovi.err" >&2; fail "tovi did not end within 15 s of SIGTERM"; }
[ "$status" -eq 0 ] || { cat "$work/tovi.err" >&2; fail "tovi exited with $status on SIGTERM"; }
pid=

step "remove"
apt_quiet purge tovi || fail "apt-get purge"
installed=0
[ "$(tovi_state)" = not-installed ] || fail "tovi is still known to dpkg after purge: $(tovi_state)"
left=()
dirs=()
while IFS= read -r path; do
  if [ -d "$path" ]; then dirs+=("$path"); elif [ -e "$path" ] || [ -L "$path" ]; then left+=("$path"); fi
done <"$work/owned"
# A folder may stay only while another package owns it too.
if [ ${#dirs[@]} -gt 0 ]; then
  dpkg-query -S "${dirs[@]}" 2>/dev/null | sed 's/.*: //' | sort -u >"$work/dirs-owned" || true
  for path in "${dirs[@]}"; do grep -qxF "$path" "$work/dirs-owned" || left+=("$path/"); done
fi
[ ${#left[@]} -eq 0 ] || fail "left after purge: ${left[*]}"

echo "package: build, lint, install, start and remove passed in $((SECONDS - started)) s"
