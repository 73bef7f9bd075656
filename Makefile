# Two entry points: `make run` and `make test`. Each installs what is missing first.
BUILD ?= build
SAN_BUILD ?= build-sanitize
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
JOBS ?= $(shell nproc)

.PHONY: all deps configure build run test unit e2e sanitize fuzz bench package clean

all: build

deps:
	@./scripts/install-deps.sh

$(BUILD)/build.ninja: | deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

configure: $(BUILD)/build.ninja

build: deps configure
	@cmake --build $(BUILD) -j $(JOBS)

# Only the app itself: the tests and their pages are built by `make test`.
run: deps configure
	@cmake --build $(BUILD) -j $(JOBS) --target kestrane-desktop
	./$(BUILD)/kestrane-desktop

# The Debian package $(BUILD)/kestrane-desktop_<version>_amd64.deb.
package: build
	@cmake --build $(BUILD) --target package

unit: build
	@cd $(BUILD) && ctest --output-on-failure -L unit -j $(JOBS)

e2e: build
	@cd $(BUILD) && ctest --output-on-failure -L e2e

$(SAN_BUILD)/build.ninja: | deps
	@cmake -S . -B $(SAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKESTRANE_SANITIZE=ON \
	  -DKESTRANE_PORTABLE_ONLY=ON >/dev/null

sanitize: deps $(SAN_BUILD)/build.ninja
	@cmake --build $(SAN_BUILD) -j $(JOBS)
	@cd $(SAN_BUILD) && ctest --output-on-failure -L unit -j $(JOBS)

# libFuzzer needs clang; FUZZ_SECONDS per target, FUZZ_TARGETS to pick some ("url settings_file").
$(FUZZ_BUILD)/build.ninja: | deps
	@CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DKESTRANE_SANITIZE=ON -DKESTRANE_FUZZ=ON -DKESTRANE_PORTABLE_ONLY=ON >/dev/null

fuzz: deps
	@./scripts/install-deps.sh --fuzz
	@$(MAKE) --no-print-directory $(FUZZ_BUILD)/build.ninja
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets
	@./scripts/run-fuzzers.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_TARGETS)

test: build sanitize
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

bench: build
	@./scripts/install-deps.sh --bench
	@python3 bench/startup.py
	@python3 bench/toggle.py
	@python3 bench/memory.py
	@python3 bench/update_download.py
	@python3 bench/bus_flood.py

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(FUZZ_BUILD)
