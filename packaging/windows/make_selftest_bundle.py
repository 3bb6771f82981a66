#!/usr/bin/env python3
"""Zips the self-test bundle: selftest.exe and Quillmere.exe at the top, the test programs and the
data they read in tests/. Prints what it wrote.

Usage: make_selftest_bundle.py BUNDLE_FOLDER ZIP

BUNDLE_FOLDER is the build's selftest/ folder. The zip is made as the release's is (fixed order,
attributes and times; see make_release.py), so the same commit gives the same zip in any folder.
"""

import os
import sys

import make_release

TOP = ("selftest.exe", "Quillmere.exe")


def entries(folder):
    """(name in the zip, bytes) of every file of the bundle: the two programs first, then the rest
    in the order of their names. Names use "/", as zips do."""
    names = []
    for root, _, files in os.walk(folder):
        for name in files:
            names.append(os.path.relpath(os.path.join(root, name), folder).replace(os.sep, "/"))
    missing = [name for name in TOP if name not in names]
    if missing:
        sys.exit("the bundle lacks %s" % ", ".join(missing))
    rest = sorted(name for name in names if name not in TOP and name.startswith("tests/"))
    result = []
    for name in list(TOP) + rest:
        with open(os.path.join(folder, name), "rb") as data:
            result.append((name, data.read()))
    return result


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    folder, archive = sys.argv[1:]
    files = entries(folder)
    make_release.write_zip(archive + ".part", files, make_release.release_time())
    os.replace(archive + ".part", archive)
    print("%s: %d files, %d bytes" % (make_release.shown(archive), len(files),
                                      os.path.getsize(archive)))


if __name__ == "__main__":
    main()
