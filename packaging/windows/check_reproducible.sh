#!/usr/bin/env bash
# Builds Quillmere.exe a second time and compares it byte for byte with a first build, so that
# anyone can rebuild a commit and check a download against it. The second build uses a copy of the
# source tree in another folder (its path of another length) and a fresh build folder, both outside
# the first, with the first build's configuration; only the program itself is built.
#   usage: check_reproducible.sh SOURCE_DIR FIRST_EXE GENERATOR BUILD_TYPE [CMAKE_ARG...]
# The CMAKE_ARGs carry the first build's compiler and linker flags (-DCMAKE_CXX_FLAGS=... etc.).
# When a source file is newer than FIRST_EXE (the tree was edited after that build), the first
# build no longer matches the tree: a third build, from a second copy elsewhere, takes its place.
# Prints the SHA-256 sums and the time each build took; exits 1 when two builds differ.
set -euo pipefail

if [ "$#" -lt 4 ]; then
  echo "usage: $0 SOURCE_DIR FIRST_EXE GENERATOR BUILD_TYPE [CMAKE_ARG...]" >&2
  exit 2
fi
source_dir=$1 first=$2 generator=$3 build_type=$4
shift 4
cmake_args=("$@")

work=$(mktemp -d "${TMPDIR:-/tmp}/quillmere-rebuild.XXXXXX")
trap 'rm -rf "$work"' EXIT

# build FOLDER: unpacks the snapshot of the tree to FOLDER/quillmere, builds Quillmere.exe there in
# FOLDER/build and prints the path of the result.
build() {
  local copy=$1/quillmere out=$1/build started elapsed_ms
  started=$(date +%s%N)
  mkdir -p "$copy"
  tar -C "$copy" -xf "$work/tree.tar"
  if ! cmake -S "$copy" -B "$out" -G "$generator" \
    -DCMAKE_TOOLCHAIN_FILE="$copy/cmake/mingw-i686.cmake" -DCMAKE_BUILD_TYPE="$build_type" \
    -DQUILLMERE_TESTS=OFF "${cmake_args[@]}" >"$1/configure.log" 2>&1; then
    cat "$1/configure.log" >&2
    return 1
  fi
  if ! cmake --build "$out" --target Quillmere -j "$(nproc)" >"$1/build.log" 2>&1; then
    cat "$1/build.log" >&2
    return 1
  fi
  elapsed_ms=$((($(date +%s%N) - started) / 1000000))
  printf 'built in %d.%d s: %s\n' $((elapsed_ms / 1000)) $((elapsed_ms % 1000 / 100)) \
    "$out/Quillmere.exe" >&2
  echo "$out/Quillmere.exe"
}

newer=$(find "$source_dir" \( -path "$source_dir/build" -o -path "$source_dir/artifacts" -o \
  -path "$source_dir/dist" -o -path "$source_dir/.git" -o -name __pycache__ \) -prune -o \
  -type f -newer "$first" -print -quit)

# One snapshot of the tree, without what builds, releases and test runs leave in it, for every
# build here.
tar -C "$source_dir" --exclude=./build --exclude=./artifacts --exclude=./dist --exclude=./.git \
  --exclude=__pycache__ -cf "$work/tree.tar" .
second=$(build "$work/another/folder")
if [ -n "$newer" ]; then
  echo "the tree changed after $first was built ($newer is newer):" \
    "comparing two new builds instead" >&2
  first=$(build "$work/elsewhere")
fi

echo "first:  $(sha256sum "$first" | cut -d' ' -f1)  $first"
echo "second: $(sha256sum "$second" | cut -d' ' -f1)  $second"
if ! cmp -s "$first" "$second"; then
  echo "Quillmere.exe differs between two builds of the same tree; differing bytes" \
    "(offset from 1, first, second; octal):" >&2
  cmp -l "$first" "$second" | head -20 >&2 || true
  exit 1
fi
echo "identical: $(stat -c %s "$first") bytes"
