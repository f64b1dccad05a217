# loomwork: the user's entry point. Every target first installs missing
# Debian packages (see scripts/install-deps.sh).
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
ARM64_BUILD ?= build-arm64
ARMV7_BUILD ?= build-armv7
PD_EXTERNALS ?= $(HOME)/.local/lib/pd/extra
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PD_FLAGS = -nogui -nosound -nomidi -nrt -noprefs -batch -stderr

.PHONY: all deps cross-deps build check check-sanitize check-cross check-arm64 check-armv7 \
	bench demo install clean

all: build

deps:
	@./scripts/install-deps.sh

cross-deps: deps
	@./scripts/install-cross-deps.sh

# cross_check(build folder, toolchain, Debian architecture): cross-builds
# the externals and runs the host tests in Debian's Pd of that architecture,
# unpacked into the build folder, under qemu-user.
define cross_check
	./scripts/fetch-pd-root.sh $(3) $(1)/pd-host
	cmake -S . -B $(1) -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-$(2).cmake \
		-DCMAKE_BUILD_TYPE=Release -DLOOMWORK_BENCH=OFF
	cmake --build $(1) -j $(JOBS)
	ctest --test-dir $(1) --output-on-failure -j $(JOBS)
endef

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)

check: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

check-sanitize: deps
	cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=Debug -DLOOMWORK_SANITIZE=ON
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j $(JOBS)

check-cross: check-arm64 check-armv7

check-arm64: cross-deps
	$(call cross_check,$(ARM64_BUILD),aarch64-linux-gnu,arm64)

check-armv7: cross-deps
	$(call cross_check,$(ARMV7_BUILD),arm-linux-gnueabihf,armhf)

bench: build
	$(BUILD)/bench/loomwork_bench --benchmark_min_time=3

demo: build
	timeout 120 pd $(PD_FLAGS) -path $(BUILD)/loomwork -open demo/demo.pd

install: build
	mkdir -p $(PD_EXTERNALS)
	rm -rf $(PD_EXTERNALS)/loomwork
	cp -r $(BUILD)/loomwork $(PD_EXTERNALS)/loomwork

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(ARM64_BUILD) $(ARMV7_BUILD)
