#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The K7740 companion program developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Puts the copyright and licence header at the top of every tracked file that has none, in the
# file's own comment syntax (below a #!, <?xml or <!DOCTYPE line). Files that cannot carry a
# comment are covered by .reuse/dep5 and left alone, and so are the licence texts. Running it
# again changes nothing. A file of a kind it does not know is named and the exit status is 1:
# give it a header by hand or a line in .reuse/dep5. Then `reuse lint` checks the whole tree.
#   tools/add_spdx_headers.sh && reuse lint
set -euo pipefail
cd "$(git rev-parse --show-toplevel)"

# Debian's parser of .reuse/dep5 (python3-debian, which reuse uses too) decides what it covers.
git ls-files -z | exec /usr/bin/python3 -c '
# REUSE-IgnoreStart
import os, re, sys
from debian.copyright import Copyright

HOLDER = "2026 The K7740 companion program developers"
COPYRIGHT, LICENCE = "SPDX-FileCopyrightText:", "SPDX-License-Identifier:"

# Comment syntax: text before and after each header line.
SLASHES, HASH, MARKUP, CSS, TROFF = ("// ", ""), ("# ", ""), ("<!-- ", " -->"), ("/* ", " */"), (".\\\" ", "")

def syntax(path, text):
    name = os.path.basename(path)
    if re.search(r"\.(cpp|cc|c|h|hpp)$", name): return SLASHES
    if re.search(r"\.(html|htm|md|xml|svg)$", name): return MARKUP
    if name.endswith(".css"): return CSS
    if re.search(r"\.[1-8]$", name): return TROFF
    if re.search(r"\.(sh|cmake|py|desktop|supp|yml|yaml|toml|cfg)$", name) or name in (
            "CMakeLists.txt", ".clang-format", ".gitignore", ".gitattributes") or text.startswith("#!"):
        return HASH
    return None

with open(".reuse/dep5", encoding="utf-8") as f:
    dep5 = Copyright(f)
unknown = []
for path in sys.stdin.read().split("\0"):
    if not path or os.path.islink(path) or not os.path.isfile(path):
        continue
    if path.startswith(("LICENSES/", ".reuse/")) or os.path.basename(path).startswith(("LICENSE", "COPYING")):
        continue
    if dep5.find_files_paragraph(path) is not None:
        continue
    with open(path, "rb") as f:
        data = f.read()
    if LICENCE.encode() in data:
        continue
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError:
        text = None
    style = syntax(path, text) if text is not None else None
    if style is None:
        unknown.append(path)
        continue
    # AppStream accepts only permissive licences for its metadata.
    licence = "CC0-1.0" if path.endswith(".metainfo.xml") else "GPL-3.0-or-later"
    start, end = style
    header = f"{start}{COPYRIGHT} {HOLDER}{end}\n{start}{LICENCE} {licence}{end}\n"
    first = ""
    if re.match(r"#!|<\?xml|<!DOCTYPE", text, re.IGNORECASE):
        first, _, text = text.partition("\n")
        first += "\n"
    # A blank line parts the header from a leading comment or the code (troff would print it).
    if text and not text.startswith("\n") and style is not TROFF:
        header += "\n"
    with open(path, "w", encoding="utf-8") as f:  # same file: its mode stays
        f.write(first + header + text)
if unknown:
    print("No header added (unknown kind of file): add one by hand or cover it in .reuse/dep5:", file=sys.stderr)
    print("".join(f"  {p}\n" for p in unknown), end="", file=sys.stderr)
    sys.exit(1)
# REUSE-IgnoreEnd
'
