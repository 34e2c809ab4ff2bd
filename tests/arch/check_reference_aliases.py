#!/usr/bin/env python3
"""The namespace-scope references that give an object of static storage a second name.

    check_reference_aliases.py [--source ROOT]

The state lives in records, and code names a record's field where it uses it (`g_gte.flag`), so
that a reader finds every use of an object by one name. A reference declared at namespace scope
(`constexpr auto& flag = g_gte.flag;`, `static auto& flag = ...`) or a macro that stands for an
object (`#define flag g_gte.flag`) brings the second name back. Reads the C and C++ files of
runtime/, ui/, tools/ and tests/ and fails on each such declaration. A reference inside a
function body is a local and is not counted. Prints one line per finding.
"""
import argparse
import os
import re
import sys

FOLDERS = ("runtime", "ui", "tools", "tests")
SUFFIXES = (".c", ".cc", ".cpp", ".h", ".hh", ".hpp", ".inc", ".inl")
# A name, or a path of members and subscripts, the whole initialiser of the reference.
OBJECT_PATH = r"[A-Za-z_]\w*(?:\s*(?:\.|->)\s*[A-Za-z_]\w*|\s*\[[^\]]*\])*"
REFERENCE = re.compile(r"^(?:(?:static|inline|constexpr|constinit|const|thread_local)\s+)*"
                       r"[\w:<>, ]*?&\s*([A-Za-z_]\w*)\s*=\s*(" + OBJECT_PATH + r")\s*$")
MACRO = re.compile(r"^\s*#\s*define\s+([A-Za-z_]\w*)\s+\(?\s*([gs]_\w*(?:\s*(?:\.|->)\s*\w+)+)"
                   r"\s*\)?\s*$")
# Literals are blanked before the braces are read, so `extern "C"` shows as `extern " "`.
OPENS_NAMESPACE = re.compile(r'^(?:inline\s+)?namespace\b|^extern\s+"\s*"\s*$')


def blank_comments_and_strings(text):
    """The text with comments, string and character literals replaced by spaces, lines kept."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
        elif c in "\"'" and not (c == "'" and i > 0 and text[i - 1].isalnum()):
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
            out.append(c + re.sub(r"[^\n]", " ", text[i + 1:j - 1]) + c)
            i = j
            continue
        else:
            out.append(c)
            i += 1
            continue
        out.append(re.sub(r"[^\n]", " ", text[i:j]))
        i = j
    return "".join(out)


def findings(path):
    """(line, name, object) for each namespace-scope reference or object macro in one file."""
    with open(path, encoding="utf-8", errors="replace") as f:
        raw = f.read()
    found = []
    for number, line in enumerate(raw.split("\n"), 1):
        m = MACRO.match(line)
        if m:
            found.append((number, m.group(1), " ".join(m.group(2).split())))
    text = blank_comments_and_strings(raw)
    text = re.sub(r"^[ \t]*#.*$", "", text, flags=re.M)  # preprocessor lines hold no code
    scopes = []  # per open brace: True when it opens a namespace
    start = 0  # where the current statement began
    for i, c in enumerate(text):
        if c not in "{};":
            continue
        statement = " ".join(text[start:i].split())
        if c == "{":
            scopes.append(bool(OPENS_NAMESPACE.match(statement)))
        elif c == "}":
            if scopes:
                scopes.pop()
        elif all(scopes):
            m = REFERENCE.match(statement)
            if m:
                offset = start + len(text[start:i]) - len(text[start:i].lstrip())
                found.append((text.count("\n", 0, offset) + 1, m.group(1),
                              " ".join(m.group(2).split())))
        start = i + 1
    return sorted(found)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--source", default=os.path.join(os.path.dirname(__file__), "..", ".."))
    args = parser.parse_args()
    root = os.path.realpath(args.source)
    count = 0
    for folder in FOLDERS:
        for base, dirs, files in os.walk(os.path.join(root, folder)):
            dirs.sort()
            for name in sorted(files):
                if not name.endswith(SUFFIXES):
                    continue
                path = os.path.join(base, name)
                for line, alias, target in findings(path):
                    print(f"{os.path.relpath(path, root)}:{line}: '{alias}' names {target}")
                    count += 1
    print(f"{count} namespace-scope reference aliases")
    return 1 if count else 0


if __name__ == "__main__":
    sys.exit(main())
