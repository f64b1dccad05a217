# loomwork: the user's entry point. Every target first installs missing
# Debian packages (see scripts/install-deps.sh).
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
ARM64_BUILD ?= build-arm64
ARMV7_BUILD ?= build-armv7
WINDOWS_BUILD ?= build-windows
MULTI_BUILD ?= build-multi
MULTI_TSAN_BUILD ?= build-multi-tsan
PD_EXTERNALS ?= $(HOME)/.local/lib/pd/extra
# WERROR=ON turns compiler warnings into errors (CI does).
WERROR ?= OFF
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PD_FLAGS = -nogui -nosound -nomidi -nrt -noprefs -batch -stderr

.PHONY: all deps cross-deps deps-windows build build-arm64 build-armv7 build-windows check \
	check-sanitize check-cross check-arm64 check-armv7 check-windows bench bench-host demo install \
	dek clean deps-multi multi check-multi

all: build

deps:
	@./scripts/install-deps.sh

cross-deps: deps
	@./scripts/install-cross-deps.sh

# cross_build(build folder, toolchain, Debian architecture): cross-builds
# the externals and the tests, and unpacks Debian's Pd of that architecture
# into the build folder, where the tests run it under qemu-user.
define cross_build
	./scripts/fetch-pd-root.sh $(3) $(1)/pd-host
	cmake -S . -B $(1) -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-$(2).cmake \
		-DCMAKE_BUILD_TYPE=Release -DLOOMWORK_BENCH=OFF -DLOOMWORK_WERROR=$(WERROR)
	cmake --build $(1) -j $(JOBS)
endef

deps-windows: deps
	@./scripts/install-windows-deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DLOOMWORK_WERROR=$(WERROR)
	cmake --build $(BUILD) -j $(JOBS)

check: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

check-sanitize: deps
	cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=Debug -DLOOMWORK_SANITIZE=ON -DLOOMWORK_WERROR=$(WERROR)
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j $(JOBS)

check-cross: check-arm64 check-armv7

check-arm64: build-arm64
	ctest --test-dir $(ARM64_BUILD) --output-on-failure -j $(JOBS)

check-armv7: build-armv7
	ctest --test-dir $(ARMV7_BUILD) --output-on-failure -j $(JOBS)

build-arm64: cross-deps
	$(call cross_build,$(ARM64_BUILD),aarch64-linux-gnu,arm64)

build-armv7: cross-deps
	$(call cross_build,$(ARMV7_BUILD),arm-linux-gnueabihf,armhf)

# Windows: Pd for Windows built once from Debian's Pd source (kept in
# $(WINDOWS_BUILD)/pd-host), the externals cross-built against its pd.dll,
# and the tests run in it under wine, in a private prefix.
WINDOWS_HOST = $(abspath $(WINDOWS_BUILD))/pd-host
build-windows: deps-windows
	JOBS=$(JOBS) ./scripts/build-windows-pd.sh $(WINDOWS_HOST)
	cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-x86_64-w64-mingw32.cmake \
	  -DCMAKE_BUILD_TYPE=Release -DLOOMWORK_BENCH=OFF -DLOOMWORK_WERROR=$(WERROR) \
	  -DPD_INCLUDE_DIR=$(WINDOWS_HOST)/source/src -DPD_LIBRARY=$(WINDOWS_HOST)/bin/pd.dll \
	  -DPD_EXECUTABLE=$(WINDOWS_HOST)/bin/pd.exe
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)

check-windows: build-windows
	./scripts/wine-prefix.sh $(WINDOWS_BUILD)/wineprefix
	ctest --test-dir $(WINDOWS_BUILD) --output-on-failure -j $(JOBS); status=$$?; \
	  ./scripts/wine-prefix.sh --stop $(WINDOWS_BUILD)/wineprefix; exit $$status

# The multi-instance flavour for apps that embed Pd (docs/app-authors.md):
# everything built with PDINSTANCE and PDTHREADS, the externals also as
# static libraries, and libpd built once from Debian's Pd source into
# $(MULTI_BUILD)/libpd for the tests, which play patches in many instances
# on many threads. check-multi runs them, then again with ThreadSanitizer
# (libpd included) in $(MULTI_TSAN_BUILD).
deps-multi: deps
	@./scripts/install-deps.sh gcc make libtsan2

# multi_build(build folder, build-libpd.sh option, CMake options)
define multi_build
	JOBS=$(JOBS) ./scripts/build-libpd.sh $(2) $(1)/libpd
	cmake -S . -B $(1) -DLOOMWORK_MULTI_INSTANCE=ON -DLOOMWORK_BENCH=OFF \
	  -DLOOMWORK_WERROR=$(WERROR) -DLOOMWORK_LIBPD_DIR=$(abspath $(1))/libpd $(3)
	cmake --build $(1) -j $(JOBS)
endef

multi: deps-multi
	$(call multi_build,$(MULTI_BUILD),,-DCMAKE_BUILD_TYPE=Release)

check-multi: multi
	ctest --test-dir $(MULTI_BUILD) --output-on-failure -j $(JOBS)
	$(call multi_build,$(MULTI_TSAN_BUILD),--tsan,-DCMAKE_BUILD_TYPE=RelWithDebInfo -DLOOMWORK_TSAN=ON)
	ctest --test-dir $(MULTI_TSAN_BUILD) --output-on-failure -j $(JOBS)

bench: build
	$(BUILD)/bench/loomwork_bench --benchmark_min_time=3

bench-host: build
	python3 bench/host_bench.py --pd pd --lib $(BUILD)/loomwork

demo: build
	timeout 120 pd $(PD_FLAGS) -path $(BUILD)/loomwork -open demo/demo-headless.pd

# An install replaces the whole library folder. DESTDIR (for packagers)
# is put in front of PD_EXTERNALS by cmake --install.
install: build
	rm -rf "$(DESTDIR)$(PD_EXTERNALS)/loomwork"
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PD_EXTERNALS)"

# Deken packages in $(BUILD)/dek: the binary packages for this machine
# (its platform tag is the CMake cache entry LOOMWORK_DEK_PLATFORM) and for
# arm64 and armv7, each checked by installing it into an empty home folder
# and opening it in Pd of its architecture, the Windows package
# (Windows-amd64-32), checked by opening it in Pd for Windows under wine,
# and the sources package.
dek: build build-arm64 build-armv7 build-windows
	rm -rf $(BUILD)/dek
	cmake --build $(BUILD) --target dek-check dek-sources
	for cross in $(ARM64_BUILD) $(ARMV7_BUILD); do \
	    cmake --build $$cross --target dek-check && cp "$$cross"/dek/*.dek* $(BUILD)/dek/ || exit 1; \
	done
	./scripts/wine-prefix.sh $(WINDOWS_BUILD)/wineprefix
	cmake --build $(WINDOWS_BUILD) --target dek-check && cp $(WINDOWS_BUILD)/dek/*.dek* $(BUILD)/dek/; \
	  status=$$?; ./scripts/wine-prefix.sh --stop $(WINDOWS_BUILD)/wineprefix; exit $$status

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(ARM64_BUILD) $(ARMV7_BUILD) $(WINDOWS_BUILD) \
	  $(MULTI_BUILD) $(MULTI_TSAN_BUILD)
