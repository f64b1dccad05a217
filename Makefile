# loomwork: the user's entry point. Every target first installs missing
# Debian packages (see scripts/install-deps.sh).
BUILD ?= build
# The folder of the four macOS builds, of zig and of the macOS packages.
MACOS_BUILD ?= build-macos
PD_EXTERNALS ?= $(HOME)/.local/lib/pd/extra
# WERROR=ON turns compiler warnings into errors (CI does).
WERROR ?= OFF
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# The scripts that build a Pd for the tests, at configure time, read it too.
export JOBS
PD_FLAGS = -nogui -nosound -nomidi -nrt -noprefs -batch -stderr

all: build

# The build flavours, one line each: its name, which is the name of its
# configure, build and test presets in CMakePresets.json (how it is built
# and which host its tests run in), the variable that names its build
# folder (build-NAME unless set; BUILD, set above, is build), and the
# profiles of scripts/install-deps.sh it needs beyond base.
# For each flavour, make build-NAME configures and builds it and make
# test-NAME runs its tests.
define flavour
FLAVOURS += $(strip $(1))
$(strip $(2)) ?= build-$(strip $(1))
dir_$(strip $(1)) = $$($(strip $(2)))
deps_$(strip $(1)) = base $(strip $(3))
endef
$(eval $(call flavour, native,         BUILD,                ))
$(eval $(call flavour, sanitize,       SANITIZE_BUILD,       ))
$(eval $(call flavour, arm64,          ARM64_BUILD,          cross))
$(eval $(call flavour, armv7,          ARMV7_BUILD,          cross))
$(eval $(call flavour, windows,        WINDOWS_BUILD,        windows))
$(eval $(call flavour, double,         DOUBLE_BUILD,         double))
$(eval $(call flavour, double-arm64,   DOUBLE_ARM64_BUILD,   cross))
$(eval $(call flavour, double-armv7,   DOUBLE_ARMV7_BUILD,   cross))
$(eval $(call flavour, double-windows, DOUBLE_WINDOWS_BUILD, windows))
$(eval $(call flavour, multi,          MULTI_BUILD,          multi))
$(eval $(call flavour, multi-tsan,     MULTI_TSAN_BUILD,     multi))
$(eval $(call flavour, libcxx,         LIBCXX_BUILD,         libcxx))
# The macOS builds sit side by side in $(MACOS_BUILD), where they share zig.
MACOS_ARM64_BUILD ?= $(MACOS_BUILD)/32-arm64
MACOS_X86_64_BUILD ?= $(MACOS_BUILD)/32-x86_64
DOUBLE_MACOS_ARM64_BUILD ?= $(MACOS_BUILD)/64-arm64
DOUBLE_MACOS_X86_64_BUILD ?= $(MACOS_BUILD)/64-x86_64
$(eval $(call flavour, macos-arm64,         MACOS_ARM64_BUILD,         macos))
$(eval $(call flavour, macos-x86_64,        MACOS_X86_64_BUILD,        macos))
$(eval $(call flavour, double-macos-arm64,  DOUBLE_MACOS_ARM64_BUILD,  macos))
$(eval $(call flavour, double-macos-x86_64, DOUBLE_MACOS_X86_64_BUILD, macos))

# The check targets and the flavours whose tests each runs, in this order.
check: test-native
check-sanitize: test-sanitize
check-arm64: test-arm64
check-armv7: test-armv7
check-cross: test-arm64 test-armv7
check-windows: test-windows
check-double: test-double test-double-arm64 test-double-armv7 test-double-windows
check-multi: test-multi test-multi-tsan
check-libcxx: test-libcxx
CHECKS = check check-sanitize check-arm64 check-armv7 check-cross check-windows check-double check-multi check-libcxx

# The flavours that make packages: make dek checks and collects their
# deken packages, make deb and check-deb their Debian packages.
DEK_FLAVOURS = native arm64 armv7 windows double double-arm64 double-armv7 double-windows
DEB_FLAVOURS = native arm64 armv7
# The flavours make build-macos joins and packs.
MACOS_FLAVOURS = macos-arm64 macos-x86_64 double-macos-arm64 double-macos-x86_64

DEPS_PROFILES = cross deb windows double multi macos libcxx screenshots
BUILDS = $(addprefix build-,$(FLAVOURS))
TESTS = $(addprefix test-,$(FLAVOURS))

.PHONY: all deps cross-deps deb-deps $(addprefix deps-,$(DEPS_PROFILES)) build multi $(BUILDS) \
	$(TESTS) $(CHECKS) build-macos check-macos bench bench-host demo screenshots install dek deb check-deb clean

build: build-native
multi: build-multi

deps:
	@./scripts/install-deps.sh base
$(addprefix deps-,$(DEPS_PROFILES)): deps-%:
	@./scripts/install-deps.sh base $*
cross-deps: deps-cross
deb-deps: deps-deb

$(BUILDS): build-%:
	@./scripts/install-deps.sh $(deps_$*)
	cmake --preset $* -B $(dir_$*) -DLOOMWORK_WERROR=$(WERROR)
	cmake --build $(dir_$*) -j $(JOBS)

# scripts/test-host.sh brings up the host the flavour's tests run in
# where it needs it (wine's server), and takes it down after.
$(TESTS): test-%: build-%
	./scripts/test-host.sh $(dir_$*) ctest --test-dir $(dir_$*) --output-on-failure -j $(JOBS)

# macOS (docs/cross-builds.md#macos): the universal files of each float
# size, joined from its two builds and packed for each processor into
# $(MACOS_BUILD)/dek, and checked statically.
build-macos: $(addprefix build-,$(MACOS_FLAVOURS))
	./scripts/make-macos-dek.sh $(MACOS_BUILD)/dek $(dir_macos-arm64) $(dir_macos-x86_64)
	./scripts/make-macos-dek.sh $(MACOS_BUILD)/dek $(dir_double-macos-arm64) $(dir_double-macos-x86_64)

check-macos: build-macos
	sh tests/fetch_zig_test.sh && python3 tests/macos_check_test.py $(MACOS_BUILD) && \
	  python3 scripts/check-macos.py $(MACOS_BUILD)/zig $(MACOS_BUILD)/dek/*.dek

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

# collect(BUILD FOLDERS, FOLDER, FILES): FOLDER/FILES of each of the build
# folders copied into $(BUILD)/FOLDER, beside the native build's own.
collect = for dir in $(filter-out $(BUILD),$(1)); do cp "$$dir"/$(2)/$(3) $(BUILD)/$(2)/ || exit 1; done

# Deken packages in $(BUILD)/dek: the sources package and the binary
# package of each packaging flavour, each checked by its dek-check target
# (in Pd of its platform, the double ARM ones by their files only; see
# docs/building.md).
DEK_DIRS = $(foreach f,$(DEK_FLAVOURS),$(dir_$(f)))
dek: $(addprefix build-,$(DEK_FLAVOURS)) build-macos
	rm -rf $(BUILD)/dek
	cmake --build $(BUILD) --target dek-sources
	for dir in $(DEK_DIRS); do \
	    ./scripts/test-host.sh $$dir cmake --build $$dir --target dek-check || exit 1; \
	done
	$(call collect,$(DEK_DIRS),dek,*.dek*)
	cp $(MACOS_BUILD)/dek/*.dek* $(BUILD)/dek/

# Debian packages pd-loomwork_<version>_<arch>.deb for amd64, arm64 and
# armhf in $(BUILD)/deb, from the same builds as the deken packages
# (scripts/make-deb.py). check-deb makes them and checks each: lintian, its
# contents and fields, Pd of its architecture, a second build byte for byte
# (tests/deb_check.py).
DEB_DIRS = $(foreach f,$(DEB_FLAVOURS),$(dir_$(f)))
deb check-deb: deps-deb $(addprefix build-,$(DEB_FLAVOURS))
	for dir in $(DEB_DIRS); do \
	    cmake --build $$dir --target $(if $(filter check-deb,$@),deb-check,deb) || exit 1; \
	done
	$(call collect,$(DEB_DIRS),deb,*.deb)

clean:
	rm -rf $(foreach f,$(FLAVOURS),$(dir_$(f))) $(MACOS_BUILD)
