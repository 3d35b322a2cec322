# Front door. `make demo` and `make test` install what is missing, build both trees and run.
# Build trees live under out/: out/target (Windows side), out/host (zelbar-pack and tests).

OUT      := $(CURDIR)/out
JOBS     ?= $(shell nproc)
# Suites start many Wine processes of their own; more than a few at once only adds load.
TEST_JOBS ?= 4
CMAKE    := cmake
export WINEPREFIX := $(OUT)/wine-prefix
export WINEDEBUG  := -all

.PHONY: all deps build demo test bench fuzz clean

all: build

deps:
	@bash scripts/install-deps
	@bash scripts/fetch-zstd-source

$(OUT)/target/CMakeCache.txt:
	$(CMAKE) -S . -B $(OUT)/target -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release

$(OUT)/host/CMakeCache.txt:
	$(CMAKE) -S . -B $(OUT)/host -DCMAKE_BUILD_TYPE=Release

build: deps $(OUT)/target/CMakeCache.txt $(OUT)/host/CMakeCache.txt
	$(CMAKE) --build $(OUT)/target -j $(JOBS)
	$(CMAKE) --build $(OUT)/host -j $(JOBS)
	@bash scripts/wine-prefix

demo: build
	@bash scripts/demo

test: build
	cd $(OUT)/host && ctest --output-on-failure -j $(TEST_JOBS)

bench: build
	@bash bench/run

fuzz: build
	@bash tests/fuzz/run

clean:
	rm -rf $(OUT)
