# Two entry points: `make run` and `make test`. Each installs what is missing first.
BUILD ?= build
SAN_BUILD ?= build-sanitize
JOBS ?= $(shell nproc)

.PHONY: all deps configure build run test unit e2e sanitize bench package clean

all: build

deps:
	@./scripts/install-deps.sh

$(BUILD)/build.ninja: | deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

configure: $(BUILD)/build.ninja

build: deps configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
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

test: build sanitize
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

bench: build
	@./scripts/install-deps.sh --bench
	@python3 bench/startup.py
	@python3 bench/toggle.py

clean:
	rm -rf $(BUILD) $(SAN_BUILD)
