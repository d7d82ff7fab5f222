#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package from a finished build, unpacks it into a scratch folder and checks
# what a user gets: every program answers --version (with the licence) and --help without a
# display, the desktop entry names an installed program and icon, the manual pages (titled with
# the package's version), the copyright file, the changelog, the README with its pictures and the
# ser2net recipe are there, and the package depends on the Qt runtime. A first start of the
# installed panel with no port named and no settings offers the port dialog, polls the simulated
# scopes chosen there, and starts on them again the next time. Then
# the checkers of the distribution judge it: lintian must report no error and no warning,
# desktop-file-validate must accept the desktop entry and appstreamcli the software-centre
# metadata, which must list every installed program and name screenshots that exist in docs/.
# Usage: release_package.sh BUILD_DIR [CPACK [SOURCE_DIR]]
set -uo pipefail
build="$1"
cpack="${2:-cpack}"
source_dir="${3:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
command -v dpkg-deb >/dev/null && command -v "$cpack" >/dev/null || { echo "cpack or dpkg-deb missing: skipped"; exit 77; }
# The checkers come with scripts/setup.sh; without them the package would pass unjudged.
for tool in lintian desktop-file-validate appstreamcli; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/test installs it)"; exit 1; }
done

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

if ! "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1; then
  cat "$scratch/cpack.log"
  echo "FAIL: cpack could not build the package"
  exit 1
fi
deb="$(ls "$scratch"/out/*.deb 2>/dev/null | head -n 1)"
[ -n "$deb" ] || { cat "$scratch/cpack.log"; echo "FAIL: no .deb produced"; exit 1; }
echo "package: $(basename "$deb") ($(stat -c %s "$deb") bytes)"
dpkg-deb -x "$deb" "$scratch/root" || { echo "FAIL: dpkg-deb cannot unpack $deb"; exit 1; }
root="$scratch/root"

version="$(dpkg-deb -f "$deb" Version)"
depends="$(dpkg-deb -f "$deb" Depends)"
echo "Depends: $depends"
for lib in libqt6widgets6 libqt6serialport6 libqt6printsupport6 libqt6gui6 libqt6core6 qt6-qpa-plugins; do
  grep -q "\b$lib\b" <<<"$depends" || fail "the package does not depend on $lib"
done

# Every program in /usr/bin, and at least these four.
programs=()
for exe in "$root"/usr/bin/*; do
  [ -f "$exe" ] && programs+=("$(basename "$exe")")
done
for program in zorvel-panel zorvel-scope-sim zorvel-sig zorvel-log; do
  [ -x "$root/usr/bin/$program" ] || fail "$program is not in /usr/bin"
done
echo "programs: ${programs[*]}"

# No display and no platform chosen: --help and --version must still answer.
licence='License GPL-3.0-or-later: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.'
for program in "${programs[@]}"; do
  exe="$root/usr/bin/$program"
  [ -x "$exe" ] || { fail "$program in /usr/bin is not executable"; continue; }
  out="$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 20 "$exe" --version 2>&1)"
  [ "$(head -n 1 <<<"$out")" = "$program $version" ] || fail "$program --version said '$out', not '$program $version' first"
  grep -qxF "$licence" <<<"$out" || fail "$program --version does not show the licence line: $out"
  grep -qx 'There is NO WARRANTY, to the extent permitted by law.' <<<"$out" || fail "$program --version does not disclaim warranty"
  out="$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 20 "$exe" --help 2>&1)"
  status=$?
  [ $status -eq 0 ] || fail "$program --help exited with $status"
  grep -q "^Usage: $program" <<<"$out" || fail "$program --help shows no usage line: $out"
  [ -f "$root/usr/share/man/man1/$program.1.gz" ] || fail "no manual page for $program"
  title="$(zcat "$root/usr/share/man/man1/$program.1.gz" 2>/dev/null | head -n 1)"
  grep -qF "\"$program $version\"" <<<"$title" || fail "the manual page of $program is titled '$title', not version $version"
  if command -v man >/dev/null; then
    warnings="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/$program.1.gz" 2>&1 >/dev/null)"
    [ -z "$warnings" ] || fail "the manual page of $program has troff warnings: $warnings"
  fi
done

# Installed, zorvel-log becomes the program with the page for --serve, and the page answers.
out="$(env -u DISPLAY -u QT_QPA_PLATFORM timeout 20 "$root/usr/bin/zorvel-log" --demo --seconds 1 --serve 127.0.0.1:0 2>&1)"
grep -q '^zorvel-log: viewing: http://127.0.0.1:' <<<"$out" || fail "the installed zorvel-log --serve did not serve: $out"

panel_help="$(env -u DISPLAY -u QT_QPA_PLATFORM "$root/usr/bin/zorvel-panel" --help 2>&1)"
for word in /COM2 /COM3 /COM4 --demo ZORVEL_COM dialout; do
  grep -q -- "$word" <<<"$panel_help" || fail "zorvel-panel --help does not mention $word"
done

desktop="$root/usr/share/applications/zorvel-panel.desktop"
if [ -f "$desktop" ]; then
  grep -qx 'Exec=zorvel-panel' "$desktop" || fail "the desktop entry does not start zorvel-panel"
  grep -qx 'Icon=zorvel-panel' "$desktop" || fail "the desktop entry names another icon"
  desktop-file-validate "$desktop" || fail "desktop-file-validate rejects the desktop entry"
else
  fail "no desktop entry"
fi
[ -f "$root/usr/share/icons/hicolor/scalable/apps/zorvel-panel.svg" ] || fail "no scalable icon"
for size in 32 48 64 128 256; do
  png="$root/usr/share/icons/hicolor/${size}x${size}/apps/zorvel-panel.png"
  if [ -f "$png" ]; then
    [ "$(head -c 8 "$png" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] || fail "$png is not a PNG"
  else
    fail "no ${size}x${size} icon"
  fi
done

# The licence and the changelog, whose latest entry is this version.
doc="$root/usr/share/doc/zorvel-panel"
if [ -f "$doc/copyright" ]; then
  head -n 1 "$doc/copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "the copyright file is not in the machine-readable format"
  grep -q '^License: GPL-3+$' "$doc/copyright" || fail "the copyright file does not grant GPL-3+"
else
  fail "no /usr/share/doc/zorvel-panel/copyright"
fi
if [ -f "$doc/changelog.gz" ]; then
  latest="$(zcat "$doc/changelog.gz" | head -n 1)"
  [[ "$latest" == "zorvel-panel ($version) "* ]] || fail "the changelog starts with '$latest', not version $version"
else
  fail "no /usr/share/doc/zorvel-panel/changelog.gz"
fi

# The README and the pictures it shows, under the same relative paths, and the ser2net recipe.
if [ -f "$doc/README.md" ]; then
  pictures="$(grep -o '](docs/[^)]*\.png)' "$doc/README.md" | sed 's/^](\(.*\))$/\1/' | sort -u)"
  [ -n "$pictures" ] || fail "the installed README shows no picture"
  for picture in $pictures; do
    [ -f "$doc/$picture" ] || fail "the README shows $picture, which the package does not install"
  done
  grep -q 'docs/ser2net.yaml' "$doc/README.md" || fail "the README does not name docs/ser2net.yaml"
else
  fail "no /usr/share/doc/zorvel-panel/README.md"
fi
cmp -s "$doc/docs/ser2net.yaml" "$source_dir/docs/ser2net.yaml" ||
  fail "/usr/share/doc/zorvel-panel/docs/ser2net.yaml is missing or differs from docs/ser2net.yaml"

# A first start as from the desktop menu: no port named, no settings, no display. COM1's device
# is missing or silent, so the panel offers the port dialog; its headless prompt takes the
# answer "Simulated scopes" from ZORVEL_PORT_CHOICE (the hidden hook of unattended checks), and
# the panel must then find the simulated scopes. Started again with the same settings and no
# answer at hand, it must start on them without asking.
home="$scratch/home"
mkdir -p "$home"
# Runs the installed panel until its standard error matches pattern or seconds pass; 0 if it did.
panel_until() {
  local log="$1" pattern="$2" seconds="$3" pid deadline
  shift 3
  env -i PATH=/usr/bin:/bin HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_RUNTIME_DIR="$home" \
    QT_QPA_PLATFORM=offscreen "$@" "$root/usr/bin/zorvel-panel" >/dev/null 2>"$log" &
  pid=$!
  deadline=$((SECONDS + seconds))
  while [ $SECONDS -lt $deadline ] && ! grep -q "$pattern" "$log"; do sleep 0.2; done
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  grep -q "$pattern" "$log"
}
found='scopes found on the simulated scopes at address 0, 1, 3'
if panel_until "$scratch/first.log" "$found" 30 ZORVEL_PORT_CHOICE=simulated; then
  grep -q 'the serial ports present' "$scratch/first.log" || fail "the first start found the scopes without offering the port dialog"
  grep -qx 'COM1=simulated' "$home/.config/zorvel/zorvel-panel.conf" 2>/dev/null ||
    fail "the first start kept no choice in ~/.config/zorvel/zorvel-panel.conf"
  if panel_until "$scratch/second.log" "$found" 30; then
    grep -q 'the serial ports present' "$scratch/second.log" && fail "the second start asked for the port again"
  else
    fail "the second start did not find the simulated scopes kept from the first: $(cat "$scratch/second.log")"
  fi
else
  fail "the first start did not find the simulated scopes chosen in the port dialog: $(cat "$scratch/first.log")"
fi
echo "first start: $(grep -c '' "$scratch/first.log") lines on standard error, the choice kept"

# Software-centre metadata: one file named after its id, valid, listing exactly the programs
# installed, released at this version, with screenshots that are in docs/.
metainfo=("$root"/usr/share/metainfo/*.metainfo.xml)
if [ ${#metainfo[@]} -eq 1 ] && [ -f "${metainfo[0]}" ]; then
  meta="${metainfo[0]}"
  appstreamcli validate --no-net "$meta" || fail "appstreamcli rejects $(basename "$meta")"
  id="$(sed -n 's|^ *<id>\(.*\)</id>$|\1|p' "$meta")"
  [ "$(basename "$meta")" = "$id.metainfo.xml" ] || fail "$(basename "$meta") does not carry the id '$id'"
  provided="$(sed -n 's|^ *<binary>\(.*\)</binary>$|\1|p' "$meta" | sort | tr '\n' ' ')"
  installed="$(printf '%s\n' "${programs[@]}" | sort | tr '\n' ' ')"
  [ "$provided" = "$installed" ] || fail "the metadata provides '$provided', the package installs '$installed'"
  released="$(grep -o '<release version="[^"]*"' "$meta" | head -n 1 | cut -d '"' -f 2)"
  [ "$released" = "$version" ] || fail "the latest release in the metadata is '$released', not $version"
  launchable="$(sed -n 's|^ *<launchable type="desktop-id">\(.*\)</launchable>$|\1|p' "$meta")"
  [ -n "$launchable" ] && [ -f "$root/usr/share/applications/$launchable" ] ||
    fail "the metadata launches '$launchable', which is not an installed desktop entry"
  shots="$(grep -o '<image[^>]*>[^<]*</image>' "$meta" | sed 's|.*>\(.*\)</image>|\1|')"
  [ -n "$shots" ] || fail "the metadata shows no screenshot"
  for url in $shots; do
    [ -f "$source_dir/docs/$(basename "$url")" ] || fail "the screenshot $url is not in docs/"
  done
else
  fail "not exactly one metadata file in /usr/share/metainfo: ${metainfo[*]}"
fi

# Debian's checker: no error and no warning, and no override that no longer matches anything.
lintian_out="$(lintian --display-info --fail-on error,warning "$deb" 2>&1)"
lintian_status=$?
echo "lintian (exit $lintian_status):"
[ -z "$lintian_out" ] || sed 's/^/  /' <<<"$lintian_out"
[ $lintian_status -eq 0 ] || fail "lintian reports errors or warnings"
grep -q -e 'unused-override' -e 'mismatched-override' <<<"$lintian_out" && fail "a lintian override matches nothing"

unexpected="$(cd "$root" && find . -type f | grep -v -e '^./usr/bin/zorvel-' -e '^./usr/libexec/zorvel/zorvel-log-views$' -e '^./usr/share/')"
[ -z "$unexpected" ] || fail "unexpected files in the package: $unexpected"

[ $failures -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
echo "package checks passed"
