#!/usr/bin/env python3
"""Checks that the engine is built from the ground up: every include of a source file points
to its own layer or one below it, and no two modules (a header with its source file) include
each other, directly or through others.
    check-layers.py SRC_DIR"""
import re
import sys
from pathlib import Path

LAYERS = ["io", "fs", "carve", "items", "preview", "jobs", "udisks", "cli", "wizard"]
RANK = {name: i for i, name in enumerate(LAYERS)}
RANK["wizard"] = RANK["cli"]  # the two front ends stand side by side
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def layer_of(path):
    top = path.split("/", 1)[0]
    return top if top in RANK else None


def main():
    src = Path(sys.argv[1])
    files = sorted(p for p in src.rglob("*") if p.suffix in (".h", ".cpp"))
    problems = []
    graph = {}
    for f in files:
        rel = f.relative_to(src).as_posix()
        own = layer_of(rel)
        includes = INCLUDE.findall(f.read_text(encoding="utf-8", errors="replace"))
        graph[rel] = [i for i in includes if (src / i).exists()]
        for inc in graph[rel]:
            other = layer_of(inc)
            if own and other and RANK[other] > RANK[own]:
                problems.append(f"{rel} includes {inc}: {other} stands above {own}")
            if own in ("cli", "wizard") and other in ("cli", "wizard") and other != own:
                problems.append(f"{rel} includes {inc}: one front end includes the other")
    # Loops among modules: a header and its source file are one module.
    modules = {}
    for rel, includes in graph.items():
        deps = modules.setdefault(rel.rsplit(".", 1)[0], set())
        deps.update(i.rsplit(".", 1)[0] for i in includes)
    for name, deps in modules.items():
        deps.discard(name)
    graph = {name: sorted(deps) for name, deps in modules.items()}
    state = {}

    def visit(node, stack):
        state[node] = "open"
        for nxt in graph.get(node, []):
            if state.get(nxt) == "open":
                problems.append("include loop: " + " -> ".join(stack[stack.index(nxt):] + [nxt]))
            elif nxt not in state:
                visit(nxt, stack + [nxt])
        state[node] = "done"

    for node in graph:
        if node not in state:
            visit(node, [node])
    for p in problems:
        print(p)
    print(f"{len(files)} files, {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
