#!/usr/bin/env python3
"""Fails when a source file includes a header of a layer above its own, or when a GTK, WebKit, X11 or GIO
header is included outside the framework's GTK backend and web extension.

Layers, lowest first: the framework (quelt), then the app's assets, then access, then config and app_data,
then voice, keep_awake and update, then backend, then main; layers of one rank include none of each other.
Every folder of the app (src/corvel) must have a rank, so a new folder cannot slip past the check. A file's
layer is the first of these folder names on its path, so the check keeps its meaning when folders move under
new parents; a quoted include is resolved to the repository file whose path ends with it.

Usage: check_layering.py REPO_DIR [SOURCE_DIR...]   (default source dir: src)
"""

import os
import re
import sys
from pathlib import Path

LAYER_RANK = {"quelt": 0, "assets": 1, "access": 2, "config": 3, "app_data": 3, "voice": 4, "keep_awake": 4,
              "update": 4, "backend": 5, "main": 6}
APP_FOLDER = Path("src") / "corvel"
PLATFORM_FOLDERS = ("gtk", "webext")  # under the framework's folder
PLATFORM_HEADER = re.compile(
    r"^(gtk|gdk|gdk-pixbuf|gdkx|webkit2|webkit|webkitgtk-web-extension|JavaScriptCore|jsc|X11|gio|gio-unix)"
    r"(/|\.h$)")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.MULTILINE)
SOURCE_SUFFIXES = {".cpp", ".hpp", ".h", ".cc", ".c"}


def layer_of(path):
    """(name, rank) of the first layer folder on the path, or None."""
    for part in path.parts[:-1]:
        if part in LAYER_RANK:
            return part, LAYER_RANK[part]
    return None


def in_platform_backend(path):
    parts = path.parts
    return any(a == "quelt" and b in PLATFORM_FOLDERS for a, b in zip(parts, parts[1:]))


def strip_comments(text):
    text = re.sub(r"/\*.*?\*/", "", text, flags=re.DOTALL)
    return re.sub(r"//[^\n]*", "", text)


def source_files(top):
    """Source files below top, skipping hidden folders and build trees."""
    for folder, dirs, names in os.walk(top):
        dirs[:] = sorted(d for d in dirs if not d.startswith((".", "build")))
        for name in sorted(names):
            if Path(name).suffix in SOURCE_SUFFIXES:
                yield Path(folder) / name


def check(repo, source_dirs):
    repo = repo.resolve()
    files = [p for d in source_dirs if (repo / d).is_dir() for p in source_files(repo / d)]
    by_name = {}
    for p in source_files(repo):
        by_name.setdefault(p.name, []).append(p.relative_to(repo))
    problems = []
    for path in files:
        rel = path.relative_to(repo)
        own = layer_of(rel)
        if rel.parts[:2] == APP_FOLDER.parts and len(rel.parts) > 3 and rel.parts[2] not in LAYER_RANK:
            problems.append(f"{rel}: {APP_FOLDER / rel.parts[2]} is a folder of the app with no layer rank")
        for kind, name in INCLUDE.findall(strip_comments(path.read_text(errors="replace"))):
            if PLATFORM_HEADER.match(name) and not in_platform_backend(rel):
                problems.append(f"{rel}: includes <{name}>, a platform header, outside src/quelt/gtk and "
                                f"src/quelt/webext")
                continue
            if kind != '"' or own is None:
                continue
            candidates = [c for c in by_name.get(Path(name).name, []) if c.as_posix().endswith("/" + name)
                          or c.as_posix() == name]
            candidates.sort(key=lambda c: c.parts[0] not in source_dirs)
            beside = rel.parent / name
            if (repo / beside).is_file():
                candidates = [beside]
            for target in candidates[:1]:
                theirs = layer_of(target)
                if theirs is None or theirs[0] == own[0]:
                    continue
                if theirs[1] >= own[1]:
                    problems.append(f"{rel}: the {own[0]} layer includes \"{name}\" of the {theirs[0]} layer, "
                                    f"which is not below it")
    return problems


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    repo = Path(argv[1])
    problems = check(repo, argv[2:] or ["src"])
    for line in problems:
        print(line)
    if problems:
        print(f"{len(problems)} layering problem(s)")
        return 1
    print("layering: every include points downward")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
