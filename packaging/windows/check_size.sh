#!/usr/bin/env bash
# Checks that Quillmere.exe stays within its size budget: players download it, and it is meant to
# stay a small utility. Prints the size and what is left.
#   usage: check_size.sh EXE [LIMIT_BYTES]   (default 307200, 300 KB)
set -euo pipefail
exe=$1
limit=${2:-307200}
size=$(stat -c %s "$exe")
echo "$exe: $size bytes, limit $limit, $((limit - size)) bytes left"
if [ "$size" -gt "$limit" ]; then
  echo "Quillmere.exe is $((size - limit)) bytes over its budget" >&2
  exit 1
fi
