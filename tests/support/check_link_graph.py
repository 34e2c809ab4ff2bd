#!/usr/bin/env python3
"""Checks the runtime libraries' link graph against runtime/README.md.

    check_link_graph.py --cmake CMAKE --source DIR --readme README --libraries a;b;c

Configures the source tree into a temporary folder with --graphviz and fails when a link between
two runtime libraries is not listed in the "Links to" column of the README's library tables, when a runtime library
is not listed there at all, or when the runtime libraries' links form a cycle.
"""
import argparse
import re
import subprocess
import sys
import tempfile

EDGE = re.compile(r'^\s*"node\d+" -> "node\d+".*// (\S+) -> (\S+)\s*$')


TABLE_HEADER = "| Library | Folder | Links to | What it is |"
NAME = re.compile(r"`([^`]+)`")


def read_allowed(readme):
    """{library: set of libraries it may link} from the README's library tables.

    A table whose header is TABLE_HEADER holds one library a row: its name in the first cell and
    the libraries it may link, each in backticks, in the third ("—" for none). A library named
    in two rows is an error, so a table cannot quietly widen another's links.
    """
    allowed = {}
    in_table = False
    with open(readme, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if line == TABLE_HEADER:
                in_table = True
                continue
            if not line.startswith("|"):
                in_table = False
            if not in_table or set(line) <= set("|-: "):
                continue
            cells = [cell.strip() for cell in line.strip("|").split("|")]
            names = NAME.findall(cells[0])
            if len(cells) < 4 or len(names) != 1:
                raise SystemExit("%s:%d: expected | `library` | folder | links | text |"
                                 % (readme, number))
            if names[0] in allowed:
                raise SystemExit("%s:%d: %s is listed twice" % (readme, number, names[0]))
            allowed[names[0]] = set(NAME.findall(cells[2]))
    return allowed


def read_edges(cmake, source):
    with tempfile.TemporaryDirectory(prefix="fenwarp-links-") as build:
        dot = build + "/links.dot"
        subprocess.run([cmake, "-S", source, "-B", build, "-G", "Ninja", "--graphviz=" + dot],
                       check=True, stdout=subprocess.DEVNULL)
        with open(dot, encoding="utf-8") as f:
            return {m.groups() for m in map(EDGE.match, f) if m}


def find_cycle(graph):
    """One cycle as a list of names, or None."""
    state = {}
    path = []

    def visit(node):
        state[node] = "open"
        path.append(node)
        for nxt in sorted(graph.get(node, ())):
            if state.get(nxt) == "open":
                return path[path.index(nxt):] + [nxt]
            if nxt not in state:
                cycle = visit(nxt)
                if cycle:
                    return cycle
        state[node] = "done"
        path.pop()
        return None

    for node in sorted(graph):
        if node not in state:
            cycle = visit(node)
            if cycle:
                return cycle
    return None


def check(libraries, allowed, edges, readme):
    """The problems of a link graph: unlisted libraries and links, and a cycle."""
    graph = {}
    problems = []
    for lib in sorted(libraries - allowed.keys()):
        problems.append("runtime library %s is not listed in %s" % (lib, readme))
    for a, b in sorted(edges):
        if a in libraries and b in libraries:
            graph.setdefault(a, set()).add(b)
            if b not in allowed.get(a, ()):
                problems.append("link %s -> %s is not listed in %s" % (a, b, readme))
    cycle = find_cycle(graph)
    if cycle:
        problems.append("link cycle: " + " -> ".join(cycle))
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cmake", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--readme", required=True)
    parser.add_argument("--libraries", required=True, help="runtime libraries, ;-separated")
    args = parser.parse_args()

    libraries = set(filter(None, args.libraries.split(";")))
    problems = check(libraries, read_allowed(args.readme), read_edges(args.cmake, args.source),
                     args.readme)
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
