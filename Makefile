# The two commands of a fresh Debian 12 machine: `make run` and `make test`.
.PHONY: deps build run test clean windows windows-deps test-windows release windows-selftest lint
.PHONY: asan-test fuzz-build fuzz-smoke fuzz

BUILD := build/linux

deps:
	@tools/install-deps.sh

build: deps
	@cmake --preset linux >/dev/null
	@cmake --build --preset linux

run: build
	@tools/run-linux.sh $(BUILD)/quillmere

test: build
	@$(MAKE) --no-print-directory lint
	@ctest --preset linux
	@$(MAKE) --no-print-directory asan-test
	@$(MAKE) --no-print-directory fuzz-smoke
	@$(MAKE) --no-print-directory test-windows

clean:
	rm -rf build dist

# The unit, scenario and contract tests built with AddressSanitizer and UBSan (build/asan).
asan-test: deps
	@cmake --preset asan >/dev/null
	@cmake --build --preset asan
	@ctest --preset asan

# The libFuzzer targets (clang, build/fuzz); the smoke runs are ctest tests of that build.
fuzz-build: deps
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz

fuzz-smoke: fuzz-build
	@ctest --preset fuzz

# Each fuzz target for FUZZ_SECONDS (default 60); prints runs, coverage and findings per target.
FUZZ_SECONDS ?= 60
fuzz: fuzz-build
	@tests/fuzz/run_fuzz.sh build/fuzz $(FUZZ_SECONDS)

# The Windows program, cross-built with mingw-w64: build/windows/Quillmere.exe, with its size and
# SHA-256 (two builds of one commit give the same bytes, so a download can be checked against it).
windows-deps:
	@tools/install-windows-deps.sh

windows: windows-deps
	@cmake --preset windows >/dev/null
	@cmake --build --preset windows -j2 --target Quillmere
	@echo "build/windows/Quillmere.exe: $$(stat -c %s build/windows/Quillmere.exe) bytes"
	@echo "SHA-256: $$(sha256sum build/windows/Quillmere.exe | cut -d' ' -f1)"

# The release in dist/: Quillmere-<version>-win32.zip (Quillmere.exe and 使用说明.txt, the players'
# guide), the Quillmere.exe in it and SHA256SUMS. Signed with osslsigncode when SIGN_PKCS12 names
# the maintainer's certificate (PKCS#12) and SIGN_PASSWORD_FILE the file that holds its password
# (read by osslsigncode, never on a command line), with an RFC 3161 time stamp from
# SIGN_TIMESTAMP_URL when given; unsigned otherwise.
release: windows
	@SIGN_PKCS12='$(SIGN_PKCS12)' SIGN_PASSWORD_FILE='$(SIGN_PASSWORD_FILE)' \
	  SIGN_TIMESTAMP_URL='$(SIGN_TIMESTAMP_URL)' cmake --build --preset windows --target release

# The Windows tests cross-built, zipped as the self-test bundle and run under Wine through its
# selftest.exe at code pages 936 and 1252 (tests/win32/wine_selftest.sh); the executable's
# properties, its size, its reproducibility and the release.
test-windows: windows-deps
	@tools/install-windows-deps.sh wine
	@cmake --preset windows -DQUILLMERE_WINE_TESTS=ON >/dev/null
	@cmake --build --preset windows -j2
	@ctest --test-dir build/windows --output-on-failure -j1 --timeout 1200

# dist/Quillmere-<version>-selftest-win32.zip: selftest.exe, Quillmere.exe and every Windows test
# program with its data, to unpack and run on Windows (README: Checking on Windows).
windows-selftest: windows-deps
	@cmake --preset windows -DQUILLMERE_WINE_TESTS=ON >/dev/null
	@cmake --build --preset windows -j2 --target selftest_dist
	@for zip in dist/Quillmere-*-selftest-win32.zip; do echo "$$zip: $$(stat -c %s "$$zip") bytes"; done

# Files that no build reads: the GitHub workflow checked against its schema by action-validator
# (npm, the versions of tools/lint/package-lock.json, installed in build/lint).
lint:
	@command -v npm >/dev/null || tools/install-packages.sh nodejs npm
	@mkdir -p build/lint
	@cp tools/lint/package.json tools/lint/package-lock.json build/lint/
	@cd build/lint && npm ci --no-audit --no-fund --silent
	@build/lint/node_modules/.bin/action-validator .github/workflows/ci.yml
	@echo ".github/workflows/ci.yml: valid"

# Benchmarks (not part of `make test`): latency accuracy against a reference prober and nping,
# first-probe bias, responsiveness, latency lines of a busy window, start-up and footprint, of the
# Linux program and of Quillmere.exe under Wine (cross-built in build/bench-windows with the
# windows preset's settings). Prints the table and writes docs/performance.md. Needs root for
# network namespaces (sudo otherwise); about seven minutes.
.PHONY: bench bench-deps
bench-deps: deps
	@tools/install-bench-deps.sh

bench: bench-deps
	@cmake --preset linux >/dev/null
	@cmake --build --preset linux -j2 --target quillmere quill-beacon reference-prober first-paint qt-baseline
	@cmake --preset windows -B build/bench-windows >/dev/null
	@cmake --build build/bench-windows -j2 --target Quillmere reference-prober bench-driver list-baseline
	@bench/run_bench.sh build/linux docs/performance.md build/bench-windows
