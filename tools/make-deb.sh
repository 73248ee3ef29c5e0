#!/usr/bin/env bash
# Builds the Debian package in build-deb (prefix /usr, stripped, with its
# library dependencies found by dpkg-shlibdeps) and runs lintian on it.
# With --try it also installs the package on this machine with apt-get,
# checks that the desktop knows the MIME type, its default and the man page,
# and removes the package again, checking that nothing it installed is left.
# Needs root (or sudo) for the packages it installs; changes the machine
# with --try. Prints the package's path.
#
#   tools/make-deb.sh [--try]
set -euo pipefail
cd "$(dirname "$0")/.."

try=false
case ${1:-} in
  '') ;;
  --try) try=true ;;
  *) echo "usage: tools/make-deb.sh [--try]" >&2; exit 2 ;;
esac

if [ "$(id -u)" -eq 0 ]; then
  run=()
else
  run=(sudo)
fi
bash tools/install-deps.sh
# What packaging needs beyond building: dpkg-shlibdeps, and the checker.
for package in dpkg-dev fakeroot lintian file; do
  dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -q '^install ok installed$' ||
    { "${run[@]}" apt-get update -q && DEBIAN_FRONTEND=noninteractive "${run[@]}" apt-get install -y -q --no-install-recommends "$package"; }
done

build=build-deb
rm -rf "$build"
# Debian's own compiler and linker flags, with all of its hardening.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CXXFLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
  LDFLAGS="$(dpkg-buildflags --get LDFLAGS)" \
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DZOETRA_DEB=ON -DZOETRA_TESTS=OFF -DZOETRA_BENCH=OFF >/dev/null
cmake --build "$build"
rm -f "$build"/zoetra_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$PWD/$build"/zoetra_*.deb)
echo "make-deb: $deb"
dpkg-deb --field "$deb" Package Version Architecture Section Depends Recommends Maintainer
echo "make-deb: lintian says:"
lintian --tag-display-limit 0 --display-info "$deb" || true

$try || exit 0

echo "make-deb: installing it"
DEBIAN_FRONTEND=noninteractive "${run[@]}" apt-get install -y -q "$deb" >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'x' >"$work/x.cdxl"
type=$(mimetype -b "$work/x.cdxl")
echo "make-deb: mimetype x.cdxl: $type"
[ "$type" = video/x-cdxl ] || { echo "make-deb: the MIME type is not known" >&2; exit 1; }
export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data
xdg-mime default org.zoetra.Zoetra.desktop video/x-cdxl
default=$(xdg-mime query default video/x-cdxl)
echo "make-deb: xdg-mime query default video/x-cdxl: $default"
[ "$default" = org.zoetra.Zoetra.desktop ] || { echo "make-deb: the default is not the desktop entry" >&2; exit 1; }
MANPAGER=cat man zoetra | head -n 3
zoetra --thumbnail "$build/demo.cdxl" "$work/thumb.png" && file "$work/thumb.png"
dpkg -L zoetra | sort >"$work/installed"
echo "make-deb: removing it"
"${run[@]}" dpkg -r zoetra >/dev/null
left=0
while read -r path; do
  if [ -f "$path" ] || [ -L "$path" ]; then
    echo "make-deb: left behind: $path" >&2
    left=1
  fi
done <"$work/installed"
[ "$left" -eq 0 ] || exit 1
echo "make-deb: installed, opened x.cdxl by its MIME type, removed cleanly"
