"""Where the build under test is, and copies of its bundle with a backend of the test's choosing."""

import dataclasses
import json
import os
import shutil
import tempfile
from pathlib import Path

from .errors import HarnessError

HARNESS_DIR = Path(__file__).resolve().parent.parent
REPO_DIR = HARNESS_DIR.parents[2]
SCRIPTED_BACKEND = HARNESS_DIR / "scripted_backend.py"
KEEP_AWAKE_BACKEND = HARNESS_DIR / "keep_awake_backend.py"


def build_dir():
    """The CMake build directory under test: $CORVEL_BUILD_DIR, else <repo>/build."""
    return Path(os.environ.get("CORVEL_BUILD_DIR") or REPO_DIR / "build")


def bundle_dir():
    return build_dir() / "bundle"


def demo_backend_path():
    """The demo backend as built (not the bundle's copy, which may be a real backend)."""
    built = build_dir() / "tools/demo-backend/corvel-demo-backend"
    return Path(os.environ.get("CORVEL_DEMO_BACKEND") or built)


@dataclasses.dataclass
class Bundle:
    dir: Path
    program: Path
    backend: Path
    config_path: Path

    def write_config(self, config):
        """(Re)writes the scripted backend's configuration file beside it."""
        self.config_path.write_text(json.dumps(config, indent=1))


def make_bundle(backend_script=None, dest=None, config=None, tts_script=None, source=None):
    """Copies the built bundle (corvel, quelt-supervisor, quelt_updater_io.so, webext/, resources/, and
    corvel-tts when present) into dest (a new temporary directory when None) and puts backend_script (default: the scripted backend template; a
    script with a #! line or a compiled program) beside it as an executable corvel-backend. config, when
    given, is written as corvel-backend.json, which the template reads. tts_script, when given, becomes
    corvel-tts. Returns a Bundle."""
    source = Path(source) if source else bundle_dir()
    program = source / "corvel"
    if not program.is_file():
        raise HarnessError(f"no built shell at {program}: build the project first (scripts/build)")
    dest = Path(dest) if dest else Path(tempfile.mkdtemp(prefix="corvel-bundle-"))
    dest.mkdir(parents=True, exist_ok=True)
    shutil.copy2(program, dest / "corvel")
    for companion in ("quelt-supervisor", "quelt_updater_io.so"):
        if (source / companion).is_file():
            shutil.copy2(source / companion, dest / companion)
    for sub in ("webext", "resources"):
        if (source / sub).is_dir():
            shutil.copytree(source / sub, dest / sub, symlinks=True, dirs_exist_ok=True)
    if tts_script is not None:
        _install_executable(Path(tts_script), dest / "corvel-tts")
    elif (source / "corvel-tts").is_file():
        shutil.copy2(source / "corvel-tts", dest / "corvel-tts")
    backend = dest / "corvel-backend"
    _install_executable(Path(backend_script) if backend_script else SCRIPTED_BACKEND, backend)
    bundle = Bundle(dest, dest / "corvel", backend, dest / "corvel-backend.json")
    if config is not None:
        bundle.write_config(config)
    return bundle


def _install_executable(script, target):
    data = script.read_bytes()
    if not data.startswith((b"#!", b"\x7fELF")):
        raise HarnessError(f"{script} has no #! line; the shell executes corvel-backend directly")
    target.write_bytes(data)
    target.chmod(0o755)
