"""What the release tests share: the repository, running its scripts, and a look at dist/."""

import os
import subprocess
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
DIST = REPO / "dist"
RELEASE_BUILD = Path(os.environ.get("RELEASE_BUILD_DIR") or REPO / "build-release")


def run_script(name, *args, env=None, timeout=1800):
    """Runs scripts/<name> from the repository; returns the CompletedProcess (text, both streams kept)."""
    full_env = dict(os.environ)
    full_env.update(env or {})
    return subprocess.run([str(REPO / "scripts" / name), *args], cwd=REPO, env=full_env, capture_output=True,
                          text=True, timeout=timeout, stdin=subprocess.DEVNULL)


def elf_files(root):
    for path in Path(root).rglob("*"):
        if path.is_file() and not path.is_symlink() and path.read_bytes()[:4] == b"\x7fELF":
            yield path


def section_names(path):
    out = subprocess.run(["readelf", "-S", "-W", str(path)], capture_output=True, text=True, check=True).stdout
    return {word for line in out.splitlines() for word in line.split() if word.startswith(".")}
