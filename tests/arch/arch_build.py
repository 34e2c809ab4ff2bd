"""What the architecture checks read from a build folder: the runtime libraries with their kind
and links (tests/arch writes them to `arch_libraries.txt` when the build is configured), the
object files of every library with the source each was compiled from (compile_commands.json),
and the symbols of those objects through nm.
"""
import json
import os
import re
import shlex
import subprocess
import sys

CONSOLE = "psx_console"
# The console and the libraries split out of it, lowest first: each may use the ones before it,
# never one after it. A library that does not exist yet is left out.
LAYERS = (CONSOLE, "fenwarp_gl", "fenwarp_debug_server")
LIBRARY_LIST = os.path.join("tests", "arch", "arch_libraries.txt")
OBJECT_DIR = re.compile(r"CMakeFiles/([^/]+)\.dir/")
# nm's kinds of a global definition that stands; local ones resolve nothing elsewhere, and weak,
# COMDAT and unique ones (V, v, W, w, u) are the linker's choice.
STRONG = set("TDBRGSA")
NM_BATCH = 200


class Library:
    def __init__(self, name, kind, source_dir, links):
        self.name = name
        self.kind = kind  # STATIC_LIBRARY or OBJECT_LIBRARY
        self.source_dir = source_dir
        self.links = links
        self.objects = []  # (object path, source path)


def fail(message):
    print(message, file=sys.stderr)
    sys.exit(1)


def read_libraries(build):
    """{name: Library} of every runtime library with objects, from the configured build."""
    path = os.path.join(build, LIBRARY_LIST)
    if not os.path.exists(path):
        fail(f"{path} is missing: configure the build first")
    libraries = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            fields = line.split()
            if len(fields) >= 3 and fields[1] in ("STATIC_LIBRARY", "OBJECT_LIBRARY"):
                libraries[fields[0]] = Library(fields[0], fields[1], fields[2], fields[3:])
    with open(os.path.join(build, "compile_commands.json"), encoding="utf-8") as f:
        commands = json.load(f)
    for entry in commands:
        words = shlex.split(entry["command"])
        if "-o" not in words:
            continue
        output = words[words.index("-o") + 1]
        match = OBJECT_DIR.search(output)
        if match and match.group(1) in libraries:
            obj = os.path.normpath(os.path.join(entry["directory"], output))
            libraries[match.group(1)].objects.append((obj, os.path.normpath(entry["file"])))
    for library in libraries.values():
        library.objects.sort()
    return libraries


def object_files(library):
    """The object files of a library, which must have been built."""
    missing = [obj for obj, _ in library.objects if not os.path.exists(obj)]
    if missing:
        fail(f"{missing[0]} is missing: build {library.name} first")
    return [obj for obj, _ in library.objects]


def above(libraries, base):
    """Names of the libraries that link `base`, directly or through others."""
    found = []
    for name in sorted(libraries):
        queue, seen = list(libraries[name].links), set()
        while queue:
            link = queue.pop()
            if link == base:
                found.append(name)
                break
            if link not in seen and link in libraries:
                seen.add(link)
                queue.extend(libraries[link].links)
    return [name for name in found if name != base]


def layers(libraries):
    """The layers of LAYERS that the build has, lowest first."""
    return [name for name in LAYERS if name in libraries]


def nm(objects, *flags):
    """{object path: [(symbol, kind)]} through nm's portable format."""
    found = {obj: [] for obj in objects}
    for at in range(0, len(objects), NM_BATCH):
        batch = objects[at:at + NM_BATCH]
        out = subprocess.run(["nm", "-A", "-P", *flags, *batch], check=True,
                             capture_output=True, text=True).stdout
        for line in out.splitlines():
            head, _, rest = line.rpartition(": ")
            fields = rest.split()
            if head in found and len(fields) >= 2:
                found[head].append((fields[0], fields[1]))
    return found


def defined_objects(objects):
    """{object path: [(symbol, kind, section)]} of the data symbols defined, through nm's System V
    format, which names each symbol's section."""
    found = {obj: [] for obj in objects}
    for at in range(0, len(objects), NM_BATCH):
        batch = objects[at:at + NM_BATCH]
        out = subprocess.run(["nm", "-A", "-f", "sysv", "--defined-only", *batch], check=True,
                             capture_output=True, text=True).stdout
        for line in out.splitlines():
            head, _, rest = line.rpartition(":")
            fields = [field.strip() for field in rest.split("|")]
            if head in found and len(fields) == 7 and fields[3] in ("OBJECT", "TLS"):
                found[head].append((fields[0], fields[2], fields[6]))
    return found


def demangle(names):
    """{mangled: readable} through c++filt."""
    names = sorted(set(names))
    if not names:
        return {}
    out = subprocess.run(["c++filt"], input="\n".join(names) + "\n", check=True,
                         capture_output=True, text=True).stdout.splitlines()
    return dict(zip(names, out))


def source_folder(source, root):
    """The folder under runtime/ a source lies in ("psx/core", "gl"), or its path from the root."""
    rel = os.path.relpath(source, root)
    parts = rel.split(os.sep)
    if parts[0] == "runtime" and len(parts) >= 3:
        depth = 3 if parts[1] == "psx" and len(parts) >= 4 else 2
        return "/".join(parts[1:depth])
    return os.path.dirname(rel)


def read_rows(path):
    """Rows of a list file: the fields between '|', without blank and '#' lines."""
    rows = []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            text = line.strip()
            if text and not text.startswith("#"):
                rows.append((number, [field.strip() for field in text.split("|")]))
    return rows
