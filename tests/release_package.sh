#!/usr/bin/env bash
# Builds the Debian package from a finished build, unpacks it into a scratch folder and checks
# what a user gets: the three programs answer --version and --help without a display, the
# desktop entry names an installed program and icon, the manual pages are there, and the
# package depends on the Qt runtime.
# Usage: release_package.sh BUILD_DIR [CPACK]
set -uo pipefail
build="$1"
cpack="${2:-cpack}"
command -v dpkg-deb >/dev/null && command -v "$cpack" >/dev/null || { echo "cpack or dpkg-deb missing: skipped"; exit 77; }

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

# No display and no platform chosen: --help and --version must still answer.
for program in zorvel-panel zorvel-scope-sim zorvel-sig zorvel-log; do
  exe="$root/usr/bin/$program"
  [ -x "$exe" ] || { fail "$program is not in /usr/bin"; continue; }
  out="$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 20 "$exe" --version 2>&1)"
  [ "$out" = "$program $version" ] || fail "$program --version said '$out', not '$program $version'"
  out="$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 20 "$exe" --help 2>&1)"
  status=$?
  [ $status -eq 0 ] || fail "$program --help exited with $status"
  grep -q "^Usage: $program" <<<"$out" || fail "$program --help shows no usage line: $out"
  [ -f "$root/usr/share/man/man1/$program.1.gz" ] || fail "no manual page for $program"
  if command -v man >/dev/null; then
    warnings="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/$program.1.gz" 2>&1 >/dev/null)"
    [ -z "$warnings" ] || fail "the manual page of $program has troff warnings: $warnings"
  fi
done

panel_help="$(env -u DISPLAY -u QT_QPA_PLATFORM "$root/usr/bin/zorvel-panel" --help 2>&1)"
for word in /COM2 /COM3 /COM4 --demo ZORVEL_COM dialout; do
  grep -q -- "$word" <<<"$panel_help" || fail "zorvel-panel --help does not mention $word"
done

desktop="$root/usr/share/applications/zorvel-panel.desktop"
if [ -f "$desktop" ]; then
  grep -qx 'Exec=zorvel-panel' "$desktop" || fail "the desktop entry does not start zorvel-panel"
  grep -qx 'Icon=zorvel-panel' "$desktop" || fail "the desktop entry names another icon"
  if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$desktop" || fail "the desktop entry is not valid"
  fi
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

unexpected="$(cd "$root" && find . -type f | grep -v -e '^./usr/bin/zorvel-' -e '^./usr/share/')"
[ -z "$unexpected" ] || fail "unexpected files in the package: $unexpected"

[ $failures -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
echo "package checks passed"
