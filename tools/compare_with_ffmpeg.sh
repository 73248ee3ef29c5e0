#!/usr/bin/env bash
# Decodes CDXL files with zoetra --export and with FFmpeg's CDXL decoder and
# compares every frame's RGB bytes. With --bit-line, each file is first
# rewritten with its planes interleaved by row (info bit 7 set), so that
# both decoders are shown the bit-line layout of the same pictures.
# A developer's check: needs ffmpeg and python3, which zoetra itself does not.
#
# usage: bash tools/compare_with_ffmpeg.sh [--bit-line] [BUILD_DIR] FILE...
set -euo pipefail
export LC_ALL=C

bitLine=0
if [[ ${1:-} == --bit-line ]]; then
    bitLine=1
    shift
fi
build=build
if [[ -d ${1:-} ]]; then
    build=$1
    shift
fi
if [[ $# -eq 0 ]]; then
    echo "usage: bash tools/compare_with_ffmpeg.sh [--bit-line] [BUILD_DIR] FILE..." >&2
    exit 2
fi
for tool in ffmpeg python3 "$build/zoetra"; do
    if ! command -v "$tool" >/dev/null; then
        echo "compare_with_ffmpeg: $tool not found" >&2
        exit 2
    fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
for file in "$@"; do
    input=$file
    if ((bitLine)); then
        input=$work/bit-line.cdxl
        python3 - "$file" "$input" <<'PY'
import struct, sys
data = open(sys.argv[1], 'rb').read()
out = bytearray()
at = 0
while at + 32 <= len(data):
    header = bytearray(data[at:at + 32])
    size = struct.unpack('>I', header[2:6])[0]
    if size < 32:
        break
    chunk = data[at:at + size]
    width, height = struct.unpack('>HH', header[14:18])
    planes = header[19]
    palette = struct.unpack('>H', header[20:22])[0]
    rowBytes = ((width + 15) >> 3) & ~1
    planeSize = rowBytes * height
    body = chunk[32 + palette:32 + palette + planes * planeSize]
    lines = bytearray(len(body))
    for p in range(planes):
        for y in range(height):
            to = (y * planes + p) * rowBytes
            frm = p * planeSize + y * rowBytes
            lines[to:to + rowBytes] = body[frm:frm + rowBytes]
    header[1] |= 0x80
    out += header + chunk[32:32 + palette] + lines + chunk[32 + palette + planes * planeSize:]
    at += size
open(sys.argv[2], 'wb').write(out)
PY
    fi
    rm -rf "$work/export"
    "$build/zoetra" --export "$work/export" "$input" >/dev/null
    ffmpeg -v error -y -f cdxl -i "$input" -autoscale 0 -fps_mode passthrough -pix_fmt rgb24 -f rawvideo \
        "$work/ffmpeg.rgb"
    python3 - "$file" "$work/export" "$work/ffmpeg.rgb" <<'PY' || status=1
import struct, sys, zlib
name, export, raw = sys.argv[1:]

def pngRgb(path):
    data = open(path, 'rb').read()
    at, packed = 8, b''
    while at < len(data):
        size = struct.unpack('>I', data[at:at + 4])[0]
        kind, body = data[at + 4:at + 8], data[at + 8:at + 8 + size]
        if kind == b'IHDR':
            width, height = struct.unpack('>II', body[:8])
        elif kind == b'IDAT':
            packed += body
        at += 12 + size
    rows = zlib.decompress(packed)  # then undo each row's filter
    stride = 1 + 3 * width
    pixels, previous = bytearray(), bytearray(3 * width)
    for y in range(height):
        kind, row = rows[y * stride], bytearray(rows[y * stride + 1:(y + 1) * stride])
        for x in range(len(row)):
            left = row[x - 3] if x >= 3 else 0
            up, upLeft = previous[x], previous[x - 3] if x >= 3 else 0
            if kind == 1:
                guess = left
            elif kind == 2:
                guess = up
            elif kind == 3:
                guess = (left + up) >> 1
            elif kind == 4:
                p = left + up - upLeft
                guess = min((abs(p - left), 0, left), (abs(p - up), 1, up), (abs(p - upLeft), 2, upLeft))[2]
            else:
                guess = 0
            row[x] = (row[x] + guess) & 0xFF
        pixels += row
        previous = row
    return width, height, bytes(pixels)

frames = [line.split()[0] for line in open(export + '/frames.txt') if line.strip()]
theirs = open(raw, 'rb').read()
at, differing = 0, []
for index, frame in enumerate(frames):
    if frame == '-':
        continue
    width, height, ours = pngRgb(export + '/' + frame)
    if theirs[at:at + len(ours)] != ours:
        differing.append(index)
    at += len(ours)
verdict = 'same' if not differing and at == len(theirs) else 'DIFFERENT'
print(f'{name}: {len(frames)} frames, {len(differing)} differ ({verdict})')
sys.exit(0 if verdict == 'same' else 1)
PY
done
exit $status
