# loomwork: the user's entry point. Every target first installs missing
# Debian packages (see scripts/install-deps.sh).
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
PD_EXTERNALS ?= $(HOME)/.local/lib/pd/extra
# WERROR=ON turns compiler warnings into errors (CI does).
WERROR ?= OFF
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PYTHON ?= python3
PD_FLAGS = -nogui -nosound -nomidi -nrt -noprefs -batch -stderr

.PHONY: all deps build check check-sanitize bench demo install dek clean

all: build

deps:
	@./scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DLOOMWORK_WERROR=$(WERROR)
	cmake --build $(BUILD) -j $(JOBS)

check: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

check-sanitize: deps
	cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=Debug -DLOOMWORK_SANITIZE=ON -DLOOMWORK_WERROR=$(WERROR)
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j $(JOBS)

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
# installing it into an empty home folder, and the sources package.
dek: build
	rm -rf $(BUILD)/dek
	cmake --build $(BUILD) --target dek dek-sources
	for dek in $(BUILD)/dek/*.dek; do \
	    case "$$dek" in *"(Sources)"*) ;; *) $(PYTHON) tests/help_popup.py --dek "$$dek" || exit 1;; esac; \
	done

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD)
