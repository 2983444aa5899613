#!/usr/bin/env python3
"""Checks that includes run down the layers only.

Each top-level folder is a layer; a source file may include headers of its
own layer and of the layers listed for it below, nothing above. The modules
must not carry the encoder (no pack/ in app/), the engine must not know the
installer (no app/ in archive/, decode/, crypto/ or platform/), and the
portable text conversions stand beside the engine, not on it. The terminal
side of the command-line programs (term/: option tables, prompts) stands on
the platform layer and serves both the installer's console front-end and tuk.

Usage: check_layers.py SOURCE_ROOT. Prints each upward include; exit
status 1 if any.
"""
import os
import re
import sys

# layer -> the layers below it that it may include (besides itself)
ALLOWED = {
    "resources": set(),
    "platform": {"resources"},
    "crypto": {"platform"},
    "decode": {"crypto", "platform"},
    "archive": {"decode", "crypto", "platform", "resources"},
    "htmlview": {"platform", "resources"},
    "term": {"platform", "resources"},
    "pack": {"archive", "decode", "crypto", "platform", "resources"},
    "app": {"archive", "decode", "crypto", "htmlview", "term", "platform", "resources"},
    "cli": {"app", "pack", "archive", "decode", "crypto", "htmlview", "term", "platform", "resources"},
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_0-9]+)/')


def main(root):
    problems = 0
    for layer, allowed in sorted(ALLOWED.items()):
        for folder, _, files in os.walk(os.path.join(root, layer)):
            for name in sorted(files):
                if not name.endswith((".cpp", ".h", ".inc", ".rc")):
                    continue
                path = os.path.join(folder, name)
                with open(path, encoding="utf-8", errors="replace") as source:
                    for number, line in enumerate(source, 1):
                        match = INCLUDE.match(line)
                        if not match:
                            continue
                        target = match.group(1)
                        if target == layer or target in allowed or target not in ALLOWED:
                            continue
                        print(f"{os.path.relpath(path, root)}:{number}: {layer}/ includes {target}/")
                        problems += 1
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "."))
