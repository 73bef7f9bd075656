# Two entry points: `make run` and `make test`. Each installs what is missing first.
BUILD ?= build
SAN_BUILD ?= build-sanitize
FUZZ_BUILD ?= build-fuzz
WIN_BUILD ?= build-windows
FUZZ_SECONDS ?= 60
JOBS ?= $(shell nproc)
# Tests at once in `make test`: most suites spend their time waiting for a window, a page or a
# timer, so twice as many as there are processors keep them busy.
TEST_JOBS ?= $(shell echo $$(( $(JOBS) * 2 )))

.PHONY: all deps configure build run test unit e2e sanitize fuzz bench package windows clean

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

# The Windows build in $(WIN_BUILD), cross-compiled with mingw-w64. The libraries Debian has no
# Windows build of are cross-built once per machine into ~/.cache/kestrane/mingw/ (see
# scripts/mingw-deps.sh); the page bundle's generator is the native build's.
windows: deps configure
	@cmake --build $(BUILD) --target page_bundle_gen >/dev/null
	@prefixes=$$(./scripts/mingw-deps.sh | paste -sd ';') && \
	  cmake -S . -B $(WIN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/desktop/cmake/mingw-w64-x86_64.cmake \
	  -DKESTRANE_MINGW_PREFIXES="$$prefixes" \
	  -DKESTRANE_HOST_PAGE_BUNDLE_GEN=$(CURDIR)/$(BUILD)/desktop/page_bundle_gen >/dev/null
	@cmake --build $(WIN_BUILD) -j $(JOBS)

# Every test: the Linux build's, the Windows build's (its unit suite and program under Wine) and
# the sanitizers'. The three sets run side by side, whichever fails: the Linux one prints as it
# goes, the other two into make-test.log of their build folder, printed when they end. The
# sanitizer build yields the processors to the tests (nice), which wait on windows and timers.
test: build windows $(SAN_BUILD)/build.ninja
	@status=0; \
	  ( cd $(WIN_BUILD) && ctest --output-on-failure -j $(JOBS) ) >$(WIN_BUILD)/make-test.log 2>&1 & \
	  windows=$$!; \
	  ( nice -n 10 cmake --build $(SAN_BUILD) -j $(JOBS) && \
	    cd $(SAN_BUILD) && ctest --output-on-failure -L unit -j $(JOBS) ) >$(SAN_BUILD)/make-test.log 2>&1 & \
	  sanitize=$$!; \
	  ( cd $(BUILD) && ctest --output-on-failure -j $(TEST_JOBS) ) || status=1; \
	  wait $$windows || { status=1; echo "The Windows build's tests failed:"; }; \
	  cat $(WIN_BUILD)/make-test.log; \
	  wait $$sanitize || { status=1; echo "The sanitizer build or its tests failed:"; }; \
	  cat $(SAN_BUILD)/make-test.log; \
	  exit $$status

bench: build
	@./scripts/install-deps.sh --bench
	@python3 bench/startup.py
	@python3 bench/toggle.py
	@python3 bench/memory.py
	@python3 bench/update_download.py
	@python3 bench/bus_flood.py

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(FUZZ_BUILD) $(WIN_BUILD)
