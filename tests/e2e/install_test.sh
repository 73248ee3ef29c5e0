#!/usr/bin/env bash
# The installed program as a desktop sees it: cmake --install into a
# temporary prefix lays out every file, the program there finds its German
# catalogue from its own folder and starts the window program beside it, the
# desktop entry and the metainfo validate,
# the MIME package maps CDXL names in any case, the man page renders without
# warnings and names every option and key that --help lists, and the
# thumbnailer entry's command makes a thumbnail, or nothing for a damaged
# file. Exit 77: a checker is missing.
# Usage: install_test.sh BUILD_DIR DEMO
set -euo pipefail
export LC_ALL=C.UTF-8

build=$1
demo=$2
id=org.zoetra.Zoetra

for tool in desktop-file-validate appstreamcli update-mime-database mimetype man xmllint; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "install_test: $tool is not installed, skipping"
    exit 77
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "install_test: $*" >&2
  exit 1
}

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log" || fail "cmake --install failed: $(cat "$work/install.log")"
echo "install_test: installed into a temporary prefix"
for file in \
  bin/zoetra \
  bin/zoetra-window \
  bin/zoetra-convert \
  share/zoetra/catalogs/de/zoetra.catalog \
  share/applications/$id.desktop \
  share/mime/packages/$id.xml \
  share/metainfo/$id.metainfo.xml \
  share/thumbnailers/$id.thumbnailer \
  share/icons/hicolor/scalable/apps/$id.svg \
  share/icons/hicolor/48x48/apps/$id.png \
  share/icons/hicolor/256x256/apps/$id.png \
  share/man/man1/zoetra.1 \
  share/man/man1/zoetra-window.1 \
  share/man/man1/zoetra-convert.1; do
  [ -s "$prefix/$file" ] || fail "$file is not installed"
done
file "$prefix/share/icons/hicolor/48x48/apps/$id.png" 2>/dev/null | grep -q "48 x 48" ||
  [ "$(od -An -tu1 -j16 -N8 "$prefix/share/icons/hicolor/48x48/apps/$id.png" | tr -s ' ')" = " 0 0 0 48 0 0 0 48" ] ||
  fail "the 48 pixel icon is not 48 x 48"

module=$(find "$prefix" -name zoetra-converter.so -path '*/zoetra/*' | head -n 1)
[ -n "$module" ] && [ -s "$module" ] || fail "the window's converter module is not installed"

echo "install_test: the installed program converts through the installed zoetra-convert"
"$prefix/bin/zoetra" --convert "$work/demo.mkv" "$demo" 2>"$work/convert.err" ||
  fail "--convert failed: $(cat "$work/convert.err")"
[ "$(head -c 4 "$work/demo.mkv" | od -An -tx1 | tr -d ' ')" = 1a45dfa3 ] || fail "--convert wrote no Matroska file"

echo "install_test: the installed program finds its catalogue from its own folder"
info=$(LANGUAGE=de "$prefix/bin/zoetra" --info "$demo")
grep -q "mit Ton (Länge" <<<"$info" || fail "not German: $info"

echo "install_test: the installed program starts the installed window program"
code=0
env -i PATH=/usr/bin:/bin "$prefix/bin/zoetra" "$demo" >/dev/null 2>"$work/window.err" || code=$?
[ "$code" -eq 20 ] || fail "the window without a display: exit $code, not 20"
grep -q "no display could be reached" "$work/window.err" ||
  fail "the window program did not start: $(cat "$work/window.err")"

echo "install_test: desktop entry and metainfo"
desktop-file-validate "$prefix/share/applications/$id.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net --explain "$prefix/share/metainfo/$id.metainfo.xml" >"$work/appstream.log" 2>&1 ||
  fail "appstreamcli validate: $(cat "$work/appstream.log")"

echo "install_test: the MIME type"
xmllint --noout "$prefix/share/mime/packages/$id.xml" || fail "the MIME package is not well formed"
grep -q "<magic" "$prefix/share/mime/packages/$id.xml" && fail "the MIME package claims files by their contents"
update-mime-database "$prefix/share/mime" || fail "update-mime-database"
for name in a.CDXL b.xl c.Cdxl d.XL; do
  printf 'x' >"$work/$name"
  type=$(XDG_DATA_HOME=$prefix/share XDG_DATA_DIRS=$prefix/share mimetype -b "$work/$name")
  [ "$type" = video/x-cdxl ] || fail "$name is $type, not video/x-cdxl"
done
printf 'x' >"$work/e.xls"
type=$(XDG_DATA_HOME=$prefix/share XDG_DATA_DIRS=$prefix/share mimetype -b "$work/e.xls")
[ "$type" != video/x-cdxl ] || fail "e.xls is taken for CDXL"

echo "install_test: the man page"
man --warnings -l "$prefix/share/man/man1/zoetra.1" >"$work/man.txt" 2>"$work/man.err" || fail "man failed"
[ ! -s "$work/man.err" ] || fail "man warns: $(cat "$work/man.err")"
help=$("$prefix/bin/zoetra" --help)
# Every option of --help (the words that open its option lines) and every
# key of its key list.
for option in $(sed -n 's/^  \(-[-a-z]*\).*/\1/p' <<<"$help") $(sed -n 's/^  [^ ].*, \(-[a-z]\) .*/\1/p' <<<"$help"); do
  grep -q -- "$option" "$work/man.txt" || fail "the man page lacks $option"
done
sed -n '/^Keys in the window:/,$p' <<<"$help" | tail -n +2 | while read -r line; do
  keys=${line%%  *}
  IFS=',' read -ra names <<<"$keys"
  for name in "${names[@]}"; do
    name=${name# }
    grep -qF -- "$name" "$work/man.txt" || fail "the man page lacks the key $name"
  done
done
for section in "EXIT STATUS" ENVIRONMENT FILES LANGUAGE LC_ALL LC_MESSAGES LANG XDG_DATA_HOME zoetra/zoetra.conf; do
  grep -q "$section" "$work/man.txt" || fail "the man page lacks $section"
done

echo "install_test: the thumbnailer"
thumbnailer=$prefix/share/thumbnailers/$id.thumbnailer
grep -qx "MimeType=video/x-cdxl;" "$thumbnailer" || fail "the thumbnailer names no MIME type"
exec_line=$(sed -n 's/^Exec=//p' "$thumbnailer")
run_thumbnailer() {
  local command=${exec_line//%s/128}
  command=${command//%i/$1}
  command=${command//%o/$2}
  # As a file manager's sandbox runs it: no display, no session bus, no home.
  env -i PATH="$prefix/bin:/usr/bin:/bin" $command
}
run_thumbnailer "$demo" "$work/demo.png" || fail "no thumbnail of the demo"
[ "$(od -An -tx1 -N8 "$work/demo.png" | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "the thumbnail is no PNG"
head -c 100 "$demo" >"$work/damaged.cdxl"
if run_thumbnailer "$work/damaged.cdxl" "$work/damaged.png" 2>/dev/null; then
  fail "a damaged file got a thumbnail"
fi
[ ! -e "$work/damaged.png" ] || fail "a damaged file left an output file"
echo "install_test: passed"
