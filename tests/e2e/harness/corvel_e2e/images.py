"""Pixels of image files, read with Debian's ImageMagick."""

import re
import subprocess
from pathlib import Path

from .errors import HarnessError


def _image_tool(name):
    # Debian's ImageMagick, not whatever wrapper may come first on PATH: pixel values must be the image's.
    path = Path("/usr/bin") / name
    return str(path) if path.exists() else name


def image_pixel(path, x, y):
    """(r, g, b) 0..255 of one pixel of an image file."""
    argv = [_image_tool("convert"), str(path), "-crop", f"1x1+{x}+{y}", "+repage", "-depth", "8", "txt:-"]
    out = subprocess.run(argv, capture_output=True, text=True, timeout=30, check=True).stdout
    number = r"\s*(\d+(?:\.\d+)?)\s*"
    match = re.search(rf"\({number},{number},{number}", out.split("\n", 1)[-1])
    if not match:
        raise HarnessError(f"cannot read pixel {x},{y} of {path}: {out!r}")
    return tuple(round(float(v)) for v in match.groups())


def is_uniform(path):
    """True when every pixel of the image has the same colour."""
    argv = [_image_tool("identify"), "-format", "%k", str(path)]
    out = subprocess.run(argv, capture_output=True, text=True, timeout=60, check=True).stdout
    return out.strip() == "1"
