#!/usr/bin/env bash
# Redraws the committed bundle icons (an indigo dot on a near-black rounded square) with ImageMagick and python3.
# Run it by hand after changing the picture; the build only reads the results.
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

draw() {  # size output
    local s=$1 out=$2
    python3 - "$s" "$out" <<'PY'
import subprocess, sys
s = int(sys.argv[1])
last = s - 1
mid = last / 2
corner = s * 0.2
dot = s * 0.22
subprocess.run(["convert", "-size", f"{s}x{s}", "xc:none",
                "-fill", "#0a0a0a", "-draw", f"roundrectangle 0,0 {last},{last} {corner},{corner}",
                "-fill", "#6366f1", "-draw", f"circle {mid},{mid} {mid},{mid - dot}",
                "-strip", "-define", "png:exclude-chunks=date,time", "PNG32:" + sys.argv[2]], check=True)
PY
}

draw 32 32x32.png
draw 128 128x128.png
draw 256 128x128@2x.png
for s in 16 48 256 512; do draw "$s" "$work/$s.png"; done
convert "$work/16.png" 32x32.png "$work/48.png" "$work/256.png" icon.ico

# The icns container: "icns", total length, then (type, length, PNG bytes) entries, lengths big-endian.
python3 - "$work" <<'PY'
import struct, sys
work = sys.argv[1]
entries = [(b"icp4", f"{work}/16.png"), (b"icp5", "32x32.png"), (b"ic07", "128x128.png"),
           (b"ic13", "128x128@2x.png"), (b"ic08", f"{work}/256.png"), (b"ic09", f"{work}/512.png")]
body = b""
for kind, path in entries:
    data = open(path, "rb").read()
    body += kind + struct.pack(">I", len(data) + 8) + data
open("icon.icns", "wb").write(b"icns" + struct.pack(">I", len(body) + 8) + body)
PY
