#!/usr/bin/env bash
# Installs from Debian's archive what building and testing Zoetra needs.
# Safe to run again: when everything is there it does nothing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  zlib1g-dev libspng-dev libsdl2-dev
  libgtest-dev libbenchmark-dev
  # The end-to-end sound test: a private PipeWire with a null sink, captured
  # through its PulseAudio side; dbus brings dbus-run-session for its bus.
  pipewire pipewire-bin wireplumber pipewire-pulse pulseaudio-utils dbus
  # The window: Qt 6 Widgets and D-Bus, the SVG plugin for the program icon;
  # its end-to-end test runs in Xvfb, grabs the screen with ImageMagick and
  # closes the window through Xlib.
  qt6-base-dev libqt6svg6 libx11-dev xvfb xauth x11-utils xdotool imagemagick fonts-dejavu-core dbus-x11
  # Qt's own texts (the file requester's buttons) in the user's language, and
  # a small window manager, without which Xvfb ignores fullscreen requests.
  qt6-translations-l10n openbox
  # The window on Wayland without XWayland: Qt's Wayland plugin, and a
  # headless Weston (with its screenshooter) for its end-to-end test.
  qt6-wayland weston
  # The media controls' end-to-end test drives the window as the desktop's
  # media keys do.
  playerctl
  # The installed layout's checks: desktop entry, metainfo, MIME database,
  # the man page.
  desktop-file-utils appstream shared-mime-info xdg-utils libfile-mimeinfo-perl man-db libxml2-utils
  # --convert: FFmpeg's libraries write the video files; its tools read them
  # back in the tests and the bench.
  libavformat-dev libavcodec-dev libavutil-dev libavfilter-dev libswscale-dev libswresample-dev ffmpeg
  # The fuzz targets: clang with its sanitizer and libFuzzer runtimes.
  clang-14 libclang-rt-14-dev
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  run=()
elif command -v sudo >/dev/null 2>&1; then
  run=(sudo)
else
  echo "install-deps: need root to install: ${missing[*]}" >&2
  exit 1
fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${run[@]}" apt-get update -q
"${run[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
