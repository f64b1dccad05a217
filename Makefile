# loomwork: the user's entry point. Every target first installs missing
# Debian packages (see scripts/install-deps.sh).
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
ARM64_BUILD ?= build-arm64
ARMV7_BUILD ?= build-armv7
WINDOWS_BUILD ?= build-windows
DOUBLE_BUILD ?= build-double
DOUBLE_ARM64_BUILD ?= build-double-arm64
DOUBLE_ARMV7_BUILD ?= build-double-armv7
DOUBLE_WINDOWS_BUILD ?= build-double-windows
MULTI_BUILD ?= build-multi
MULTI_TSAN_BUILD ?= build-multi-tsan
MACOS_BUILD ?= build-macos
LIBCXX_BUILD ?= build-libcxx
PD_EXTERNALS ?= $(HOME)/.local/lib/pd/extra
# WERROR=ON turns compiler warnings into errors (CI does).
WERROR ?= OFF
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PD_FLAGS = -nogui -nosound -nomidi -nrt -noprefs -batch -stderr

.PHONY: all deps cross-deps deb-deps deps-windows build build-arm64 build-armv7 build-windows check \
	check-sanitize check-cross check-arm64 check-armv7 check-windows bench bench-host demo install \
	dek deb check-deb screenshots clean deps-double build-double build-double-arm64 build-double-armv7 \
	build-double-windows check-double \
	deps-multi multi check-multi deps-macos build-macos check-macos check-libcxx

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
	$(call cross_configure,$(1),$(2))
endef

# cross_configure(build folder, toolchain[, more CMake options]): the cross
# build alone.
define cross_configure
	cmake -S . -B $(1) -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-$(2).cmake \
		-DCMAKE_BUILD_TYPE=Release -DLOOMWORK_BENCH=OFF -DLOOMWORK_WERROR=$(WERROR) $(3)
	cmake --build $(1) -j $(JOBS)
endef

deb-deps: deps
	@./scripts/install-deb-deps.sh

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

# Double precision (PD_FLOATSIZE=64): the same externals for Pd built with
# 64-bit floats, named as Pd 0.54 and later look for them in such a Pd
# (beatloom.linux-amd64-64.so, ...). Their tests run in a double-precision
# Pd built once from Debian's Pd source (kept in $(DOUBLE_BUILD)/pd-host),
# and in Pd64 for Windows under wine (kept in $(DOUBLE_WINDOWS_BUILD)/pd-host).
# The ARM builds have no Pd64 of their architecture: their binaries and
# packages are checked statically.
DOUBLE_HOST = $(abspath $(DOUBLE_BUILD))/pd-host
DOUBLE_WINDOWS_HOST = $(abspath $(DOUBLE_WINDOWS_BUILD))/pd-host
deps-double: deps
	@./scripts/install-double-deps.sh

build-double: deps-double
	JOBS=$(JOBS) ./scripts/build-pd.sh --double $(DOUBLE_HOST)
	cmake -S . -B $(DOUBLE_BUILD) -DCMAKE_BUILD_TYPE=Release -DLOOMWORK_BENCH=OFF \
	  -DLOOMWORK_WERROR=$(WERROR) -DLOOMWORK_FLOATSIZE=64 -DPD_EXECUTABLE=$(DOUBLE_HOST)/bin/pd
	cmake --build $(DOUBLE_BUILD) -j $(JOBS)

build-double-arm64: cross-deps
	$(call cross_configure,$(DOUBLE_ARM64_BUILD),aarch64-linux-gnu,-DLOOMWORK_FLOATSIZE=64)

build-double-armv7: cross-deps
	$(call cross_configure,$(DOUBLE_ARMV7_BUILD),arm-linux-gnueabihf,-DLOOMWORK_FLOATSIZE=64)

build-double-windows: deps-windows
	JOBS=$(JOBS) ./scripts/build-pd.sh --windows --double $(DOUBLE_WINDOWS_HOST)
	cmake -S . -B $(DOUBLE_WINDOWS_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-x86_64-w64-mingw32.cmake \
	  -DCMAKE_BUILD_TYPE=Release -DLOOMWORK_BENCH=OFF -DLOOMWORK_WERROR=$(WERROR) -DLOOMWORK_FLOATSIZE=64 \
	  -DPD_INCLUDE_DIR=$(DOUBLE_WINDOWS_HOST)/source/src -DPD_LIBRARY=$(DOUBLE_WINDOWS_HOST)/bin/pd64.dll \
	  -DPD_EXECUTABLE=$(DOUBLE_WINDOWS_HOST)/bin/pd.exe
	cmake --build $(DOUBLE_WINDOWS_BUILD) -j $(JOBS)

check-double: build-double build-double-arm64 build-double-armv7 build-double-windows
	status=0; \
	for dir in $(DOUBLE_BUILD) $(DOUBLE_ARM64_BUILD) $(DOUBLE_ARMV7_BUILD); do \
	    ctest --test-dir $$dir --output-on-failure -j $(JOBS) || status=1; \
	done; \
	./scripts/wine-prefix.sh $(DOUBLE_WINDOWS_BUILD)/wineprefix || exit 1; \
	ctest --test-dir $(DOUBLE_WINDOWS_BUILD) --output-on-failure -j $(JOBS) || status=1; \
	./scripts/wine-prefix.sh --stop $(DOUBLE_WINDOWS_BUILD)/wineprefix; exit $$status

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

# macOS (docs/cross-builds.md#macos): the universal packages cross-built
# with zig and ld64.lld into $(MACOS_BUILD)/dek and checked statically;
# check-libcxx runs the whole suite built with clang and libc++.
deps-macos: deps
	@./scripts/install-macos-deps.sh

build-macos: deps-macos
	JOBS=$(JOBS) ./scripts/build-macos.sh $(MACOS_BUILD) $(WERROR)

check-macos: build-macos
	sh tests/fetch_zig_test.sh && python3 tests/macos_check_test.py $(MACOS_BUILD) && \
	  python3 scripts/check-macos.py $(MACOS_BUILD)/zig $(MACOS_BUILD)/dek/*.dek

check-libcxx: deps-macos
	JOBS=$(JOBS) ./scripts/check-libcxx.sh $(LIBCXX_BUILD) $(WERROR)

bench: build
	$(BUILD)/bench/loomwork_bench --benchmark_min_time=3

bench-host: build
	python3 bench/host_bench.py --pd pd --lib $(BUILD)/loomwork

demo: build
	timeout 120 pd $(PD_FLAGS) -path $(BUILD)/loomwork -open demo/demo-headless.pd

# The README's pictures: every help window in the real Pd GUI, on a
# virtual screen.
screenshots: build
	./scripts/help-screenshots.sh $(BUILD)/loomwork docs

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
# the double-precision packages (-64) of the four, checked in the
# double-precision Pd and Pd64 for Windows (the ARM ones by their files
# only), the two macOS packages (universal files for arm64 and x86_64, -32
# and -64; make check-macos checks them), and the sources package.
dek: build build-arm64 build-armv7 build-windows build-double build-double-arm64 build-double-armv7 \
	build-double-windows build-macos
	rm -rf $(BUILD)/dek
	cmake --build $(BUILD) --target dek-check dek-sources
	cp $(MACOS_BUILD)/dek/*.dek* $(BUILD)/dek/
	for cross in $(ARM64_BUILD) $(ARMV7_BUILD) $(DOUBLE_BUILD) $(DOUBLE_ARM64_BUILD) $(DOUBLE_ARMV7_BUILD); do \
	    cmake --build $$cross --target dek-check && cp "$$cross"/dek/*.dek* $(BUILD)/dek/ || exit 1; \
	done
	for windows in $(WINDOWS_BUILD) $(DOUBLE_WINDOWS_BUILD); do \
	    ./scripts/wine-prefix.sh $$windows/wineprefix || exit 1; \
	    cmake --build $$windows --target dek-check && cp $$windows/dek/*.dek* $(BUILD)/dek/; \
	    status=$$?; ./scripts/wine-prefix.sh --stop $$windows/wineprefix; [ $$status = 0 ] || exit 1; \
	done

# Debian packages pd-loomwork_<version>_<arch>.deb for amd64, arm64 and
# armhf in $(BUILD)/deb, from the same builds as the deken packages
# (scripts/make-deb.py). check-deb makes them and checks each: lintian, its
# contents and fields, Pd of its architecture, a second build byte for byte
# (tests/deb_check.py).
DEB_BUILDS = $(BUILD) $(ARM64_BUILD) $(ARMV7_BUILD)
deb: deb-deps build build-arm64 build-armv7
	for b in $(DEB_BUILDS); do cmake --build $$b --target deb || exit 1; done
	cp $(ARM64_BUILD)/deb/*.deb $(ARMV7_BUILD)/deb/*.deb $(BUILD)/deb/

check-deb: deb-deps build build-arm64 build-armv7
	for b in $(DEB_BUILDS); do cmake --build $$b --target deb-check || exit 1; done
	cp $(ARM64_BUILD)/deb/*.deb $(ARMV7_BUILD)/deb/*.deb $(BUILD)/deb/

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(ARM64_BUILD) $(ARMV7_BUILD) $(WINDOWS_BUILD) \
	  $(DOUBLE_BUILD) $(DOUBLE_ARM64_BUILD) $(DOUBLE_ARMV7_BUILD) $(DOUBLE_WINDOWS_BUILD) \
	  $(MULTI_BUILD) $(MULTI_TSAN_BUILD) $(MACOS_BUILD) $(LIBCXX_BUILD)
