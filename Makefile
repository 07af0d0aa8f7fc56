# The front door: `make demo` and `make check`.
JOBS ?= $(shell nproc)
RELEASE_DIR := build/release
CHECK_DIR := build/check
BENCH_DIR := build/bench
FUZZ_DIR := build/fuzz

.PHONY: all deps build demo check bench fuzz package clean

all: build

deps:
	@./scripts/install-deps.sh

# `make build` only builds (run `make deps` as root first on a fresh
# machine); `make demo` and `make check` install what they need themselves.
define release_build
	cmake -S . -B $(RELEASE_DIR) -DCMAKE_BUILD_TYPE=Release -DKESTRUNE_TESTS=OFF >/dev/null
	cmake --build $(RELEASE_DIR) -j $(JOBS) -- --no-print-directory
endef

build:
	$(release_build)

demo: deps
	$(release_build)
	@./scripts/demo.sh $(RELEASE_DIR)

check: deps
	cmake -S . -B $(CHECK_DIR) -DCMAKE_BUILD_TYPE=Debug -DKESTRUNE_SANITIZE=ON -DKESTRUNE_TESTS=ON >/dev/null
	cmake --build $(CHECK_DIR) -j $(JOBS) -- --no-print-directory
	cd $(CHECK_DIR) && ctest --output-on-failure -j $(JOBS)

# The long load and fault tests (the short versions run in `make check`).
.PHONY: soak
soak: deps
	cmake -S . -B $(CHECK_DIR) -DCMAKE_BUILD_TYPE=Debug -DKESTRUNE_SANITIZE=ON -DKESTRUNE_TESTS=ON >/dev/null
	cmake --build $(CHECK_DIR) -j $(JOBS) -- --no-print-directory
	cd $(CHECK_DIR) && KESTRUNE_SOAK=1 ctest --output-on-failure -R '^([A-Za-z]+/)?(Load|Faults[A-Za-z]*)\.'

bench: deps
	cmake -S . -B $(BENCH_DIR) -DCMAKE_BUILD_TYPE=Release -DKESTRUNE_TESTS=OFF -DKESTRUNE_BENCH=ON >/dev/null
	cmake --build $(BENCH_DIR) -j $(JOBS)
	@./scripts/bench.sh $(BENCH_DIR)

fuzz: deps
	CXX=clang++ cmake -S . -B $(FUZZ_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRUNE_TESTS=OFF -DKESTRUNE_FUZZ=ON >/dev/null
	cmake --build $(FUZZ_DIR) -j $(JOBS)
	@./scripts/fuzz.sh $(FUZZ_DIR)

package: deps
	$(release_build)
	cd $(RELEASE_DIR) && cpack -G DEB

clean:
	rm -rf build
