# loomwork: the user's entry point. Every target first installs missing
# Debian packages (see scripts/install-deps.sh).
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
PD_EXTERNALS ?= $(HOME)/.local/lib/pd/extra
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PD_FLAGS = -nogui -nosound -nomidi -nrt -noprefs -batch -stderr

.PHONY: all deps build check check-sanitize bench bench-host demo install clean

all: build

deps:
	@./scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)

check: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

check-sanitize: deps
	cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=Debug -DLOOMWORK_SANITIZE=ON
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j $(JOBS)

bench: build
	$(BUILD)/bench/loomwork_bench --benchmark_min_time=3

bench-host: build
	python3 bench/host_bench.py --pd pd --lib $(BUILD)/loomwork

demo: build
	timeout 120 pd $(PD_FLAGS) -path $(BUILD)/loomwork -open demo/demo.pd

install: build
	mkdir -p $(PD_EXTERNALS)
	rm -rf $(PD_EXTERNALS)/loomwork
	cp -r $(BUILD)/loomwork $(PD_EXTERNALS)/loomwork

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD)
