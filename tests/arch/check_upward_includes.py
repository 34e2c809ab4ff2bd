#!/usr/bin/env python3
"""The includes from a lower layer into a higher one, file by file.

    check_upward_includes.py --build DIR [--source ROOT] [--table README] [--list FILE] [--write]

Reads every file of the layered folders (runtime/ and ui/) and the #include lines in it, and
gives each file the library it belongs to, taken from the build: the target that compiles it; the
one that publishes it by name in its include root (the lowest, when several do); the library of
the source beside it with the same name; the lowest library whose sources beside it include it;
or the lowest that publishes its folder. A folder that holds libraries of several layers is so
read file by file. An include is in order when the
included file belongs to the includer's library or to one below it in the declared edges (the
layer table's "Links to" columns, as for the symbol check); a header of a header-only library
below is in order wherever its folder sits. Any other include reaches a library above or beside
its includer. The list FILE (default tests/arch/upward-includes.txt) holds today's such includes
under "[includer's library -> included file's library]" lines; it may only shrink. The check
fails on an include that is not on the list and on a line whose include is gone. --write rewrites
the list from the tree. Prints, per folder, the files, their libraries and the includes out of
order.
"""
import argparse
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import arch_build  # noqa: E402

LAYERED_FOLDERS = ("runtime", "ui")
SOURCE_SUFFIXES = (".c", ".cc", ".cpp")
HEADER_SUFFIXES = (".h", ".hh", ".hpp", ".inc", ".inl", ".def")
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]')
HEADER = """\
# The includes from a file of one library into a file of a library neither it nor one below it
# in the declared layer order (runtime/README.md's "Links to" columns), one "from -> to" per line
# (paths from the top of the tree), under a "[includer's library -> included file's library]"
# line. This list may only shrink: tests/arch/check_upward_includes.py fails on an include missing
# here and on a line whose include is gone. Rewrite it from a build with
#   python3 tests/arch/check_upward_includes.py --build build --write
"""


class Tree:
    """The layered folders' files with their includes and their libraries."""

    def __init__(self, build, root, table):
        self.root = os.path.realpath(root)
        self.build = os.path.realpath(build)
        self.targets = arch_build.read_targets(build)
        self.graph = arch_build.declared_edges(self.targets, table)
        self.table = arch_build.check_link_graph.read_allowed(table)
        self.rank = arch_build.depth(self.graph)
        self.compiled = {}  # file: targets compiling it
        for name, target in self.targets.items():
            for _, source in target.objects:
                self.compiled.setdefault(os.path.realpath(source), set()).add(name)
        self.named = {}  # file: targets publishing it by name
        self.folders = {}  # folder: targets publishing it whole
        self.search = []  # the include folders, each once
        for name, target in sorted(self.targets.items()):
            for folder in target.include_dirs:
                self.publish(name, folder)
        self.files = sorted(self.layered_files())
        self.includes = {path: self.read_includes(path) for path in self.files}
        self.owner = {path: self.find_owner(path) for path in self.files}

    def inside(self, path):
        return path == self.root or path.startswith(self.root + os.sep)

    def publish(self, name, folder):
        if not os.path.isdir(folder):
            return
        if folder not in self.search:
            self.search.append(folder)
        real = os.path.realpath(folder)
        if not real.startswith(self.build + os.sep):
            if self.inside(real):
                self.folders.setdefault(real, set()).add(name)
            return
        # An include root in the build folder: links to folders and headers of the tree.
        for top, dirs, files in os.walk(real):
            for entry in dirs + files:
                path = os.path.join(top, entry)
                if not os.path.islink(path):
                    continue
                real = os.path.realpath(path)
                if not self.inside(real):
                    continue
                if os.path.isdir(real):
                    self.folders.setdefault(real, set()).add(name)
                else:
                    self.named.setdefault(real, set()).add(name)

    def layered_files(self):
        for folder in LAYERED_FOLDERS:
            for top, dirs, files in os.walk(os.path.join(self.root, folder)):
                dirs.sort()
                for entry in files:
                    if entry.endswith(SOURCE_SUFFIXES + HEADER_SUFFIXES):
                        yield os.path.join(top, entry)

    def read_includes(self, path):
        """The files of the tree that path includes, each resolved as the compiler would: beside
        the file first, then in the include folders."""
        found = []
        with open(path, encoding="utf-8", errors="replace") as f:
            for line in f:
                match = INCLUDE.match(line)
                if not match:
                    continue
                name = match.group(1)
                for folder in [os.path.dirname(path), *self.search]:
                    candidate = os.path.join(folder, name)
                    if os.path.isfile(candidate):
                        real = os.path.realpath(candidate)
                        if self.inside(real) and real not in found:
                            found.append(real)
                        break
        return found

    def lowest(self, names):
        return min(names, key=lambda name: (self.rank.get(name, 0), name)) if names else None

    def find_owner(self, path):
        compiled = self.compiled.get(path, set())
        if compiled:
            # A source only executables compile is a program's own, in no layer.
            libraries = {name for name in compiled
                         if self.targets[name].kind != arch_build.EXECUTABLE}
            tabled = {name for name in libraries if name in self.table}
            return self.lowest(tabled or libraries)
        if path in self.named:
            return self.lowest(self.named[path])
        stem = os.path.splitext(path)[0]
        for suffix in SOURCE_SUFFIXES:
            beside = self.find_owner(stem + suffix) if stem + suffix in self.compiled else None
            if beside:
                return beside
        users = set()
        for source in self.compiled:
            if os.path.dirname(source) == os.path.dirname(path) and path in self.includes.get(
                    source, ()):
                users |= {self.find_owner(source)} - {None}
        publishers = set()
        folder = os.path.dirname(path)
        while self.inside(folder):
            publishers |= self.folders.get(folder, set())
            folder = os.path.dirname(folder)
        return self.lowest(users or publishers)

    def rel(self, path):
        return os.path.relpath(path, self.root)

    def in_order(self, mine, theirs, below):
        """Whether a file of `mine` may include one of `theirs`."""
        if theirs == mine or theirs in below:
            return True
        header_only = self.targets[theirs].kind == arch_build.INTERFACE
        return header_only and self.rank[theirs] < self.rank[mine]

    def top(self):
        """{folder: the highest library of its files}: the layer a reader sees in the folder."""
        found = {}
        for path, owner in self.owner.items():
            folder = os.path.dirname(path)
            if owner and (folder not in found or self.rank[owner] > self.rank[found[folder]]):
                found[folder] = owner
        return found

    def out_of_order(self):
        """{(includer's library, included file's library): {"from -> to"}}, and the per-folder
        counts: {folder: [files, libraries, includes, into higher folders, out of order]}. An
        include into a higher folder is one into a folder whose highest library is not below the
        includer's: in order file by file where the folder is mixed, but out of place."""
        found = {}
        folders = {}
        top = self.top()
        for path in self.files:
            mine = self.owner[path]
            row = folders.setdefault(os.path.dirname(self.rel(path)), [0, set(), 0, 0, 0])
            row[0] += 1
            if mine:
                row[1].add(mine)
            below = arch_build.reach(self.graph, mine) if mine else set()
            for included in self.includes[path]:
                theirs = self.owner.get(included)
                row[2] += 1
                if not mine or not theirs:
                    continue
                higher = top[os.path.dirname(included)]
                if os.path.dirname(included) != os.path.dirname(path) and not self.in_order(
                        mine, higher, below):
                    row[3] += 1
                if self.in_order(mine, theirs, below):
                    continue
                row[4] += 1
                found.setdefault((mine, theirs), set()).add(
                    f"{self.rel(path)} -> {self.rel(included)}")
        return found, folders


def print_folders(tree, folders):
    width = max(len(folder) for folder in folders)
    print(f"{'folder':<{width}}  files  includes  into higher folders  out of order  "
          "libraries, lowest first")
    for folder in sorted(folders):
        files, libraries, includes, higher, up = folders[folder]
        ranked = sorted(libraries, key=lambda name: (tree.rank.get(name, 0), name))
        print(f"{folder:<{width}}  {files:5}  {includes:8}  {higher:19}  {up:12}  "
              f"{' '.join(ranked)}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True)
    parser.add_argument("--source", default=arch_build.SOURCE_ROOT)
    parser.add_argument("--table", default=arch_build.LAYER_TABLE)
    parser.add_argument("--list", default=os.path.join(HERE, "upward-includes.txt"))
    parser.add_argument("--write", action="store_true")
    args = parser.parse_args()
    tree = Tree(args.build, args.source, args.table)
    found, folders = tree.out_of_order()
    print_folders(tree, folders)
    unowned = sum(owner is None for owner in tree.owner.values())
    print(f"{len(tree.files)} files in {len(folders)} folders, {unowned} of no library; "
          f"{sum(row[2] for row in folders.values())} includes, "
          f"{sum(row[3] for row in folders.values())} of them into a higher folder")
    return arch_build.shrinking_list(
        args.list, found, args.write, HEADER, "include(s) out of the layer order",
        lambda mine, theirs, edge: (
            f"NEW include out of the layer order: {edge} ({mine} -> {theirs}); include only what "
            "the library or one below it holds, or move the header down"),
        "an include out of the layer order", os.path.basename(__file__))


if __name__ == "__main__":
    sys.exit(main())
