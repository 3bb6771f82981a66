# The two commands of a fresh Debian 12 machine: `make run` and `make test`.
.PHONY: deps build run test clean

BUILD := build/linux

deps:
	@tools/install-deps.sh

build: deps
	@cmake --preset linux >/dev/null
	@cmake --build --preset linux

run: build
	@tools/run-linux.sh $(BUILD)/quillmere

test: build
	@ctest --preset linux

clean:
	rm -rf build
