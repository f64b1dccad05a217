# loomwork: the user's entry point. Every target first installs missing
# Debian packages (see scripts/install-deps.sh).
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
ARM64_BUILD ?= build-arm64
ARMV7_BUILD ?= build-armv7
WINDOWS_BUILD ?= build-windows
PD_EXTERNALS ?= $(HOME)/.local/lib/pd/extra
# WERROR=ON turns compiler warnings into errors (CI does).
WERROR ?= OFF
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PYTHON ?= python3
PD_FLAGS = -nogui -nosound -nomidi -nrt -noprefs -batch -stderr

.PHONY: all deps cross-deps deps-windows build build-windows check check-sanitize check-cross \
	check-arm64 check-armv7 check-windows bench demo install dek clean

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

deps-windows:
	@./scripts/install-deps.sh windows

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

check-arm64: cross-deps
	$(call cross_check,$(ARM64_BUILD),aarch64-linux-gnu,arm64)

check-armv7: cross-deps
	$(call cross_check,$(ARMV7_BUILD),arm-linux-gnueabihf,armhf)

# Windows: Pd for Windows built once from Debian's Pd source (kept in
# $(WINDOWS_BUILD)/pd-host), the externals cross-built against its pd.dll,
# and the tests run in it under wine, in a private prefix.
WINDOWS_HOST = $(abspath $(WINDOWS_BUILD))/pd-host
WINE64 = $(firstword $(wildcard /usr/lib/wine/wine64) wine64)
WINE_ENV = WINEPREFIX=$(abspath $(WINDOWS_BUILD))/wineprefix WINEARCH=win64 WINEDEBUG=-all \
	WINEDLLOVERRIDES="mscoree,mshtml="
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

bench: build
	$(BUILD)/bench/loomwork_bench --benchmark_min_time=3

demo: build
	timeout 120 pd $(PD_FLAGS) -path $(BUILD)/loomwork -open demo/demo-headless.pd

# An install replaces the whole library folder. DESTDIR (for packagers)
# is put in front of PD_EXTERNALS by cmake --install.
install: build
	rm -rf "$(DESTDIR)$(PD_EXTERNALS)/loomwork"
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PD_EXTERNALS)"

# Deken packages in $(BUILD)/dek: the binary package for this machine (its
# platform tag is the CMake cache entry LOOMWORK_DEK_PLATFORM), checked by
# installing it into an empty home folder, the Windows package
# (Windows-amd64-32), checked in Pd for Windows under wine, and the sources
# package.
dek: build build-windows
	rm -rf $(BUILD)/dek $(WINDOWS_BUILD)/dek
	cmake --build $(BUILD) --target dek dek-sources
	cmake --build $(WINDOWS_BUILD) --target dek
	cp $(WINDOWS_BUILD)/dek/*.dek $(WINDOWS_BUILD)/dek/*.dek.sha256 $(WINDOWS_BUILD)/dek/*.dek.txt \
	  $(BUILD)/dek/
	./scripts/wine-prefix.sh $(WINDOWS_BUILD)/wineprefix
	status=0; for dek in $(BUILD)/dek/*.dek; do \
	    case "$$dek" in \
	    *"(Sources)"*) ;; \
	    *"(Windows-"*) $(WINE_ENV) $(PYTHON) tests/dek_check.py --dek "$$dek" \
	        --pd-command "$(WINE64) $(WINDOWS_HOST)/bin/pd.exe" || status=1;; \
	    *) $(PYTHON) tests/help_popup.py --dek "$$dek" || status=1;; \
	    esac; \
	done; ./scripts/wine-prefix.sh --stop $(WINDOWS_BUILD)/wineprefix; exit $$status

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(ARM64_BUILD) $(ARMV7_BUILD) $(WINDOWS_BUILD)
