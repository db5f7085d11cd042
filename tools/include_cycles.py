#!/usr/bin/env python3
"""Finds include circles among the project's source files.

A header and its source file (Name.h and Name.cpp in one folder) are one unit: a unit depends
on every unit whose header one of its two files includes. A circle is a set of units that
depend on each other, directly or through others (a strongly connected component of more than
one unit). Prints each circle and exits 1 when there is one; prints the unit count and exits 0
when there is none.

    tools/include_cycles.py [FOLDER ...]    # default: app engine platform server
"""
import os
import re
import sys

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)


def units(folders):
    found = {}
    for folder in folders:
        for dirpath, _, files in os.walk(os.path.join(ROOT, folder)):
            for name in files:
                stem, ext = os.path.splitext(name)
                if ext not in (".h", ".cpp"):
                    continue
                path = os.path.relpath(os.path.join(dirpath, name), ROOT)
                found.setdefault(os.path.splitext(path)[0], []).append(path)
    return found


def edges(found):
    graph = {}
    for unit, paths in found.items():
        targets = set()
        for path in paths:
            with open(os.path.join(ROOT, path), encoding="utf-8", errors="replace") as f:
                for include in INCLUDE.findall(f.read()):
                    target = os.path.splitext(os.path.normpath(include))[0]
                    if target in found and target != unit:
                        targets.add(target)
        graph[unit] = targets
    return graph


def circles(graph):
    """Tarjan's strongly connected components, iteratively."""
    index, low, on_stack, stack, result = {}, {}, set(), [], []
    counter = 0
    for start in sorted(graph):
        if start in index:
            continue
        work = [(start, iter(sorted(graph[start])))]
        index[start] = low[start] = counter
        counter += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, children = work[-1]
            advanced = False
            for child in children:
                if child not in index:
                    index[child] = low[child] = counter
                    counter += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(graph[child]))))
                    advanced = True
                    break
                if child in on_stack:
                    low[node] = min(low[node], index[child])
            if advanced:
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.append(member)
                    if member == node:
                        break
                if len(component) > 1:
                    result.append(sorted(component))
    return result


def main():
    folders = sys.argv[1:] or ["app", "engine", "platform", "server"]
    graph = edges(units(folders))
    found = circles(graph)
    for component in found:
        print(f"include circle of {len(component)} units:")
        members = set(component)
        for unit in component:
            inside = sorted(graph[unit] & members)
            print(f"  {unit} -> {', '.join(inside)}")
    if found:
        return 1
    print(f"no include circle among {len(graph)} units")
    return 0


if __name__ == "__main__":
    sys.exit(main())
