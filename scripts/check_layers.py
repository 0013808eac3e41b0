#!/usr/bin/env python3
"""Checks that the layers of libsrc only reach down.

usage: check_layers.py SOURCE_DIR LAYER=ARCHIVE ...   (bottom layer first)
       check_layers.py --dot SOURCE_DIR LAYER ...       (the include graph)

Includes: a file of libsrc/<layer> may include "<other>/..." only for a layer
at or below its own, and never by a path that climbs ("../"). The build
already refuses most wrong-way includes (a layer sees only its own include
root and those below); this names every one at once.

Links: every symbol a layer's archive leaves undefined must be defined by
that archive or one below it, never by a layer above (a call upward declared
by hand, or a weak stand-in, would show here).

The order is not total everywhere: layers in APART stand beside some of the
layers below them, not on them. The cursor library and the XA layer reach
the JDBC agent only through the contracts of libsrc/agent; libsrc/driver
alone joins them. An include of, or a symbol needed from, such a layer is
named like one of a layer above.

Folders: inside a layer of FOLDERS, a file of one folder may include files
of its own folder and of the folders below it, never of one above or of one
of the same rank; the layer's top-level files stand above all its folders.
A folder the order does not name is named too, so that a new one gets its
place.
"""
import os
import re
import subprocess
import sys

INCLUDE = re.compile(r'\s*#\s*include\s+"([^"]+)"')

# layer: the layers below it that it must not reach
APART = {
    "scrs": {"drv_jdbc"},
    "xa": {"drv_jdbc"},
}


# layer: its folders bottom first; a tuple holds folders of one rank, which
# stand beside each other. "" is the layer's top-level files.
FOLDERS = {
    "drv_jdbc": ["jni", "vm", "conn", "pgjdbc", "info", "stmt", ("catalog", "xa"), ""],
}


def folder_ranks(layer):
    ranks = {}
    for i, entry in enumerate(FOLDERS.get(layer, ())):
        for name in entry if isinstance(entry, tuple) else (entry,):
            ranks[name] = i
    return ranks


def folder_problem(layer, ranks, folder, target):
    """The problem of a file of `folder` of `layer` including `target`, else None."""
    if not target.startswith(layer + "/"):
        return None
    rest = target[len(layer) + 1:]
    head = rest.split("/", 1)[0] if "/" in rest else ""
    if head == folder:
        return None
    for name in (folder, head):
        if name not in ranks:
            return f"{layer} includes {target}: folder '{name}' of {layer} has no place in its folder order"
    where = "the top" if head == "" else head
    if ranks[head] > ranks[folder]:
        return f"{layer}/{folder or '.'} includes {target} of {where}, a folder above"
    if ranks[head] == ranks[folder]:
        return f"{layer}/{folder or '.'} includes {target} of {where}, a folder beside it"
    return None


def include_problems(source_dir, order, counts=None):
    rank = {name: i for i, name in enumerate(order)}
    problems = []
    for layer in order:
        top = os.path.join(source_dir, "libsrc", layer)
        ranks = folder_ranks(layer)
        for folder, _, files in os.walk(top):
            sub = os.path.relpath(folder, top).split(os.sep)[0]
            sub = "" if sub == "." else sub
            for name in files:
                if not name.endswith((".h", ".cpp", ".inc", ".l", ".y")):
                    continue
                path = os.path.join(folder, name)
                rel = os.path.relpath(path, source_dir)
                with open(path, encoding="utf-8", errors="replace") as f:
                    for n, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        target = m.group(1)
                        if target.startswith("../") or "/../" in target:
                            problems.append(f"{rel}:{n}: climbs out of its folder: {target}")
                            continue
                        head = target.split("/", 1)[0]
                        if counts is not None and head in rank and head != layer:
                            counts[(layer, head)] = counts.get((layer, head), 0) + 1
                        if head in rank and rank[head] > rank[layer]:
                            problems.append(f"{rel}:{n}: {layer} includes {target} of {head}, a layer above")
                        elif head in APART.get(layer, ()):
                            problems.append(f"{rel}:{n}: {layer} includes {target} of {head}, a layer beside it "
                                            "(reach it through libsrc/agent)")
                        elif ranks and (p := folder_problem(layer, ranks, sub, target)):
                            problems.append(f"{rel}:{n}: {p}")
    return problems


def symbols(archive):
    out = subprocess.run(["nm", "--format=posix", archive], check=True, capture_output=True, text=True).stdout
    defined, undefined = set(), set()
    for line in out.splitlines():
        parts = line.split()
        if len(parts) < 2 or line.endswith(":"):
            continue
        name, kind = parts[0], parts[1]
        if kind in ("U", "w", "v"):
            undefined.add(name)
        else:
            defined.add(name)
    return defined, undefined - defined


def link_problems(layers, read=symbols):
    tables = [(name,) + read(archive) for name, archive in layers]
    problems = []
    for i, (name, _, undefined) in enumerate(tables):
        apart = APART.get(name, set())
        usable = set().union(*(defined for below, defined, _ in tables[:i] if below not in apart))
        for sym in sorted(undefined):
            for above, defined, _ in tables[i + 1:]:
                if sym in defined:
                    problems.append(f"{name} needs {sym}, which {above} (a layer above) defines")
                    break
            else:
                if sym in usable:
                    continue
                for beside, defined, _ in tables[:i]:
                    if beside in apart and sym in defined:
                        problems.append(f"{name} needs {sym}, which {beside} (a layer beside it) defines")
                        break
    return problems


def include_dot(source_dir, order):
    counts = {}
    include_problems(source_dir, order, counts)
    lines = ['digraph "libsrc includes" {', "  rankdir = BT;", "  node [shape = box];"]
    for a, b in sorted(counts, key=lambda e: (order.index(e[0]), order.index(e[1]))):
        lines.append(f'  "{a}" -> "{b}" [label = "{counts[(a, b)]}"];')
    lines.append("}")
    return "\n".join(lines)


def main():
    if len(sys.argv) > 2 and sys.argv[1] == "--dot":
        print(include_dot(sys.argv[2], sys.argv[3:]))
        return 0
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    source_dir = sys.argv[1]
    layers = [arg.split("=", 1) for arg in sys.argv[2:]]
    order = [name for name, _ in layers]
    problems = include_problems(source_dir, order) + link_problems(layers)
    for p in problems:
        print(p)
    folders = "; ".join(f"{layer}: " + " < ".join("+".join(e) if isinstance(e, tuple) else (e or "(top)")
                                                     for e in entries)
                        for layer, entries in FOLDERS.items() if layer in order)
    print(f"layers {' < '.join(order)}" + (f" (folders {folders})" if folders else "") +
          f": {len(problems)} upward reference(s)")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
