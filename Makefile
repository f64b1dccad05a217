# loomwork: the user's entry point. Every target first installs missing
# Debian packages (see scripts/install-deps.sh).
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
WINDOWS_BUILD ?= build-windows
PD_EXTERNALS ?= $(HOME)/.local/lib/pd/extra
# WERROR=ON turns compiler warnings into errors (CI does).
WERROR ?= OFF
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PD_FLAGS = -nogui -nosound -nomidi -nrt -noprefs -batch -stderr

.PHONY: all deps deps-windows build build-windows check check-sanitize check-windows bench demo \
	install clean

all: build

deps:
	@./scripts/install-deps.sh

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

# Windows: Pd for Windows built once from Debian's Pd source (kept in
# $(WINDOWS_BUILD)/pd-host), the externals cross-built against its pd.dll,
# and the tests run in it under wine, in a private prefix.
WINDOWS_HOST = $(abspath $(WINDOWS_BUILD))/pd-host
build-windows: deps-windows
	JOBS=$(JOBS) ./scripts/build-windows-pd.sh $(WINDOWS_HOST)
	cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
	  -DCMAKE_BUILD_TYPE=Release -DLOOMWORK_BENCH=OFF \
	  -DPD_INCLUDE_DIR=$(WINDOWS_HOST)/source/src -DPD_LIBRARY=$(WINDOWS_HOST)/bin/pd.dll \
	  -DPD_EXECUTABLE=$(WINDOWS_HOST)/bin/pd.exe
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)

check-windows: build-windows
	./scripts/wine-prefix.sh $(WINDOWS_BUILD)/wineprefix
	ctest --test-dir $(WINDOWS_BUILD) --output-on-failure -j $(JOBS); status=$$?; \
	  ./scripts/wine-prefix.sh --wait $(WINDOWS_BUILD)/wineprefix; exit $$status

bench: build
	$(BUILD)/bench/loomwork_bench --benchmark_min_time=3

demo: build
	timeout 120 pd $(PD_FLAGS) -path $(BUILD)/loomwork -open demo/demo.pd

install: build
	mkdir -p $(PD_EXTERNALS)
	rm -rf $(PD_EXTERNALS)/loomwork
	cp -r $(BUILD)/loomwork $(PD_EXTERNALS)/loomwork

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(WINDOWS_BUILD)
