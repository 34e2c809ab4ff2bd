"""What the architecture checks read from a build folder: the libraries and executables with their
kind and links and the include folders they hand their users (tests/arch writes them to
`arch_libraries.txt` and `arch_include_dirs.txt` when the build is configured), the object files
of every target with the source each was compiled from (compile_commands.json), and the symbols of
those objects through nm. The layer order is the one runtime/README.md's library tables declare.
"""
import json
import os
import re
import shlex
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(SOURCE_ROOT, "tests", "support"))

import check_link_graph  # noqa: E402

CONSOLE = "psx_console"
# The console and the libraries split out of it, lowest first: each may use the ones before it,
# never one after it. A library that does not exist yet is left out.
LAYERS = (CONSOLE, "fenwarp_gl", "fenwarp_debug_server")
LIBRARY_LIST = os.path.join("tests", "arch", "arch_libraries.txt")
INCLUDE_DIR_LIST = os.path.join("tests", "arch", "arch_include_dirs.txt")
LAYER_TABLE = os.path.join(SOURCE_ROOT, "runtime", "README.md")
LIBRARY_KINDS = ("STATIC_LIBRARY", "OBJECT_LIBRARY")
EXECUTABLE = "EXECUTABLE"
INTERFACE = "INTERFACE_LIBRARY"
# The folders whose libraries the console's checks read; generated units and test helpers are the
# link-time choices of each executable.
TREE_FOLDERS = re.compile(r"^(runtime|ui|tools)(/|$)")
OBJECT_DIR = re.compile(r"CMakeFiles/([^/]+)\.dir/")
# nm's kinds of a global definition that stands; local ones resolve nothing elsewhere, and weak,
# COMDAT and unique ones (V, v, W, w, u) are the linker's choice.
STRONG = set("TDBRGSA")
NM_BATCH = 200


class Library:
    def __init__(self, name, kind, source_dir, links):
        self.name = name
        self.kind = kind  # STATIC_LIBRARY, OBJECT_LIBRARY, INTERFACE_LIBRARY or EXECUTABLE
        self.source_dir = source_dir
        self.links = links
        self.objects = []  # (object path, source path)
        self.include_dirs = []  # the folders its users see its headers in


def fail(message):
    print(message, file=sys.stderr)
    sys.exit(1)


def read_libraries(build):
    """{name: Library} of every static or OBJECT library built from runtime/, ui/ or tools/."""
    return {name: target for name, target in read_targets(build).items()
            if target.kind in LIBRARY_KINDS and TREE_FOLDERS.match(target.source_dir)}


def read_targets(build):
    """{name: Library} of every library and executable of the configured build."""
    path = os.path.join(build, LIBRARY_LIST)
    if not os.path.exists(path):
        fail(f"{path} is missing: configure the build first")
    libraries = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            fields = line.split()
            if len(fields) >= 3:
                libraries[fields[0]] = Library(fields[0], fields[1], fields[2], fields[3:])
    path = os.path.join(build, INCLUDE_DIR_LIST)
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            for line in f:
                name, _, folder = line.strip().partition(" ")
                if name in libraries:
                    libraries[name].include_dirs.append(folder)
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


def reach(graph, start):
    """The names `start` reaches through the edges of graph ({name: names}), itself left out."""
    queue, seen = list(graph.get(start, ())), set()
    while queue:
        name = queue.pop()
        if name not in seen:
            seen.add(name)
            queue.extend(graph.get(name, ()))
    seen.discard(start)
    return seen


def above(libraries, base):
    """Names of the libraries that link `base`, directly or through others."""
    graph = {name: [link for link in library.links if link in libraries]
             for name, library in libraries.items()}
    return [name for name in sorted(libraries) if base in reach(graph, name)]


def declared_edges(targets, table=LAYER_TABLE):
    """{name: names it may use}: a library of the layer table the libraries its "Links to" column
    names, and whatever else of the build it links that the table does not hold (the ImGui
    target, imported libraries); every other target (the tools, tests and generated units) what
    it links in the build. What a target may resolve against is what these edges reach."""
    allowed = check_link_graph.read_allowed(table)
    graph = {}
    for name, target in targets.items():
        outside = {link for link in target.links if link not in allowed}
        graph[name] = (allowed[name] | outside) if name in allowed else set(target.links)
    for name, links in allowed.items():
        graph.setdefault(name, set(links))
    return graph


def depth(graph):
    """{name: the length of its longest path down}, a rank that puts every name above what it
    reaches; the graph has no cycle (runtime_link_graph checks the table's)."""
    found = {}

    def visit(name, path):
        if name not in found:
            if name in path:
                fail("link cycle through " + name)
            path.add(name)
            found[name] = 1 + max((visit(link, path) for link in graph.get(name, ())), default=-1)
            path.discard(name)
        return found[name]

    for name in sorted(graph):
        visit(name, set())
    return found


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


def read_groups(path):
    """{(left, right, line): line number} of a list of lines under "[left -> right]" lines."""
    entries = {}
    key = None
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            text = line.strip()
            if not text or text.startswith("#"):
                continue
            if text.startswith("[") and text.endswith("]"):
                left, arrow, right = text[1:-1].partition("->")
                if not arrow:
                    fail(f"{path}:{number}: expected \"[name -> name]\"")
                key = (left.strip(), right.strip())
            elif key is None:
                fail(f"{path}:{number}: a line before any \"[name -> name]\"")
            else:
                entries[(*key, text)] = number
    return entries


def write_groups(path, header, found):
    """Writes {(left, right): lines} under the comment `header`, one group a pair."""
    with open(path, "w", encoding="utf-8") as f:
        f.write(header)
        for left, right in sorted(found):
            f.write(f"\n[{left} -> {right}]\n")
            for line in sorted(found[(left, right)]):
                f.write(line + "\n")


def shrinking_list(path, found, write, header, counted, new_text, gone_text, script):
    """A list of lines under "[left -> right]" lines that may only shrink, against
    {(left, right): lines} found: prints the count of `counted` in each group, then rewrites the
    list (write) or checks it: new_text(left, right, line) for each line found and not listed, and
    for each listed line not found that it is no longer `gone_text`. 1 if there is either, else 0.
    """
    for left, right in sorted(found):
        print(f"  {left} -> {right}: {len(found[(left, right)])} {counted}")
    if write:
        write_groups(path, header, found)
        print(f"wrote {path}")
        return 0
    listed = read_groups(path)
    now = {(*key, line) for key, lines in found.items() for line in lines}
    new = sorted(now - listed.keys())
    gone = sorted(listed.keys() - now, key=listed.get)
    for left, right, line in new:
        print(new_text(left, right, line))
    for left, right, line in gone:
        print(f"{path}:{listed[(left, right, line)]}: {line} ({left} -> {right}) is no longer "
              f"{gone_text}: delete the line")
    if new or gone:
        print(f"after a deliberate change, rewrite the list with: python3 tests/arch/{script} "
              "--build <build folder> --write")
        return 1
    print(f"{len(now)} {counted}, all on the list")
    return 0
