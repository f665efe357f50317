#!/usr/bin/env python3
"""Runs clang-tidy on the project's own sources in batches of one target's files, each batch parsed as one
translation unit that includes its files, the way a unity build compiles them.

Parsing the shared headers (GTK, WebKitGTK, the standard library) and walking their declarations is nearly all
of clang-tidy's time on a file of this tree, so a batch of sixteen costs little more than one file. Findings are
still reported at the line of the source or header they are in. A batch that does not parse as one (two files
defining the same name in an unnamed namespace, say) is checked again file by file, so a batch can hide no
finding; a finding in a batch is confirmed the same way before it is reported, so the verdict and the text are
those of the ordinary per-file run.

usage: tidy-batches.py <build dir> <source root> <jobs>"""
import concurrent.futures
import json
import re
import shlex
import subprocess
import sys
from pathlib import Path

BATCH_SIZE = 16
TIDY = "clang-tidy-16"
# Including the batch's .cpp files is what a batch is, so batches run without the check against it; the tree is
# searched for such includes apart (below).
BATCH_CHECKS = "-bugprone-suspicious-include"


# A unity build's compile database names its unity files, each including its target's sources.
UNITY_FILE = re.compile(r"/Unity/unity_\d+_cxx\.cxx$")
UNITY_INCLUDE = re.compile(r'^#include "(?P<path>[^"]+)"$', re.MULTILINE)


def source_entries(database):
    """One entry a source file, whether the build compiled its sources one by one or as a unity build."""
    for entry in database:
        if not UNITY_FILE.search(entry["file"]):
            yield entry
            continue
        for path in UNITY_INCLUDE.findall(Path(entry["file"]).read_text()):
            yield {"directory": entry["directory"], "command": entry["command"].replace(entry["file"], path),
                   "file": path}


def target_of(command):
    """The CMake target directory an entry's object goes to: files of one target share every flag."""
    words = shlex.split(command)
    output = words[words.index("-o") + 1] if "-o" in words else ""
    marker = output.rfind(".dir/")
    return output[: marker + 4] if marker >= 0 else command


def batches_of(entries):
    groups = {}
    for entry in entries:
        groups.setdefault(target_of(entry["command"]), []).append(entry)
    for members in groups.values():
        for start in range(0, len(members), BATCH_SIZE):
            yield members[start : start + BATCH_SIZE]


def write_batch(directory, index, members):
    """A source file including the batch's files, and its compile command (the first member's, with the
    batch file in its place)."""
    path = directory / f"batch_{index:03d}.cpp"
    path.write_text("".join(f'#include "{entry["file"]}"\n' for entry in members))
    first = members[0]
    command = first["command"].replace(first["file"], str(path))
    return {"directory": first["directory"], "command": command, "file": str(path)}


def run_tidy(database_dir, file, *options):
    result = subprocess.run([TIDY, "-quiet", *options, "-p", str(database_dir), file], capture_output=True,
                            text=True)
    return result.returncode, result.stdout


IMPLEMENTATION_INCLUDE = re.compile(r'^\s*#\s*include\s*[<"][^>"]*\.(?:c|cc|cpp|cxx)[>"]', re.MULTILINE)


def implementation_includes(root):
    """What bugprone-suspicious-include would say of the tree, which the batches, made of such includes, leave
    out of their checks."""
    for folder in ("src", "tools"):
        for path in sorted((root / folder).rglob("*")):
            if path.suffix not in {".c", ".cc", ".cpp", ".cxx", ".h", ".hpp"} or not path.is_file():
                continue
            text = path.read_text(errors="replace")
            for match in IMPLEMENTATION_INCLUDE.finditer(text):
                line = text.count("\n", 0, match.start()) + 1
                yield f"{path}:{line}: an implementation file is included [bugprone-suspicious-include]"


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    build, root, jobs = Path(sys.argv[1]).resolve(), Path(sys.argv[2]).resolve(), int(sys.argv[3])
    own = re.compile(rf"^{re.escape(str(root))}/(src|tools)/")
    database = json.loads((build / "compile_commands.json").read_text())
    entries = [e for e in source_entries(database) if own.match(e["file"])]
    if not entries:
        sys.exit(f"tidy: no source of {root}/src or {root}/tools in {build}/compile_commands.json")

    directory = build / "tidy-batches"
    (directory / "files").mkdir(parents=True, exist_ok=True)
    # The file-by-file judgement reads its commands from here: a unity build's database has none a file.
    (directory / "files" / "compile_commands.json").write_text(json.dumps(entries, indent=1))
    for stale in directory.glob("batch_*.cpp"):
        stale.unlink()
    batches = list(batches_of(entries))
    batch_database = [write_batch(directory, index, members) for index, members in enumerate(batches)]
    (directory / "compile_commands.json").write_text(json.dumps(batch_database, indent=1))

    recheck = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        runs = pool.map(lambda entry: run_tidy(directory, entry["file"], f"--checks={BATCH_CHECKS}"), batch_database)
        for members, (returncode, output) in zip(batches, runs):
            # Clean only when it parsed as one and said nothing: anything else is judged file by file.
            if returncode != 0 or output.strip():
                recheck.extend(members)
        print(f"tidy: {len(entries)} files in {len(batches)} batches; {len(recheck)} checked again one by one",
              file=sys.stderr, flush=True)
        failed = False
        for finding in implementation_includes(root):
            failed = True
            print(f"tidy: {finding}", flush=True)
        files = directory / "files"
        for entry, (returncode, output) in zip(recheck, pool.map(lambda e: run_tidy(files, e["file"]), recheck)):
            if returncode != 0:
                failed = True
                print(f"tidy: {entry['file']}:\n{output}", flush=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
