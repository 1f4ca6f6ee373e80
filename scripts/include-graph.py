#!/usr/bin/env python3
"""The host's include graph between folders, and a check of it against the layers.

    scripts/include-graph.py            prints "folder -> folders it includes"
    scripts/include-graph.py --check    also fails on an include the table below does not allow

The build already refuses an include of a higher layer (each layer's include root holds only
its own headers); this check adds the order among the Parts, which share one layer.
"""
import re
import sys
from pathlib import Path

HOST = Path(__file__).resolve().parent.parent / "host"
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)

# Who may include whom, beyond itself. Every folder may include the layers below its own.
ALLOWED = {
    "base": set(),
    "platform": {"base"},
    "settings": {"base", "platform"},
    "input": {"base", "platform", "settings"},
    "windows": {"base", "platform", "settings"},
    "tray": {"base", "platform", "settings", "windows"},
    "linux": {"base", "platform", "settings", "input"},
    "gtk": {"base", "platform", "linux"},
    "win32": {"base", "platform", "input"},
    "app": {"base", "platform", "settings", "input", "windows", "tray", "gtk", "linux"},
}


def folder_of(path: Path) -> str:
    """The folder a host file belongs to: the one holding it below its layer's root, if any."""
    parts = path.relative_to(HOST).parts
    inner = parts[1:] if re.match(r"\d-", parts[0]) else parts
    return inner[0] if len(inner) > 1 else "(top)"


def graph() -> dict[str, set[str]]:
    edges: dict[str, set[str]] = {}
    for path in sorted(HOST.rglob("*.[ch]pp")):
        source = folder_of(path)
        for target in INCLUDE.findall(path.read_text(encoding="utf-8")):
            if "/" not in target:
                continue
            target_folder = target.split("/")[0]
            if target_folder != source:
                edges.setdefault(source, set()).add(target_folder)
        edges.setdefault(source, set())
    return edges


def main() -> int:
    edges = graph()
    for source in sorted(edges):
        print(f"{source} -> {', '.join(sorted(edges[source])) or '(nothing)'}")
    if "--check" not in sys.argv[1:]:
        return 0
    wrong = [(s, t) for s, targets in edges.items() for t in targets if t not in ALLOWED.get(s, set())]
    for source, target in wrong:
        print(f"not allowed: {source} includes {target}", file=sys.stderr)
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
