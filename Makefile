# Two commands on a fresh Debian 12 machine: `make run` and `make test` (where make itself is
# missing, `sh tools/bootstrap.sh` installs it first). Every build here goes through a preset of
# CMakePresets.json: `default` (build/), `dev` (Debug, build-dev/), `asan`, `fuzz` and `bench`.
# `make help` lists the targets: each is the one with a `## ` comment on its line.
BUILD := build
JOBS ?= $(shell nproc)

PACKAGES := cmake ninja-build g++ make qt6-base-dev libgl-dev libsdl2-dev libxcb1-dev \
            xvfb xauth xdotool imagemagick fonts-dejavu-core openbox dbus-bin dbus-daemon \
            at-spi2-core python3-pyatspi e2fsprogs btrfs-progs

.PHONY: all help deps configure build run test dev dev-test screenshots clean

all: build

help: ## this list
	@echo "make TARGET, on Debian 12 (as root, the missing Debian packages are installed first):"
	@sed -n 's/^\([a-z-]*\):.*## \(.*\)/\1|\2/p' $(MAKEFILE_LIST) | \
	    awk -F'|' '{ printf "  %-15s %s\n", $$1, $$2 }'

deps: ## installs the Debian packages the build and the tests need
	@tools/install-deps.sh $(PACKAGES)

$(BUILD)/build.ninja:
	cmake --preset default

build: deps $(BUILD)/build.ninja ## builds everything: the launcher, its probe helper and the tests
	cmake --build --preset default -j $(JOBS)

# Only the two programs it starts, not the tests.
run: deps $(BUILD)/build.ninja ## builds the launcher and opens it on a demo game
	cmake --build --preset default -j $(JOBS) --target gamestarter gamestarter-probe
	@tools/run-demo.sh $(BUILD)

test: build ## the whole test suite, headless
	ctest --preset default -j $(JOBS)

# A Debug build and its tests, for a debugger.
dev: deps ## a Debug build, for a debugger (build-dev/)
	cmake --preset dev
	cmake --build --preset dev -j $(JOBS)

dev-test: dev ## the test suite in the Debug build
	ctest --preset dev -j $(JOBS)

screenshots: build ## the README's two pictures of the dialog, under Xvfb
	@tools/screenshots.sh $(BUILD) docs

clean: ## removes every build folder
	rm -rf $(BUILD) build-dev build-asan build-fuzz build-bench

# Fails when a source file does not follow .clang-format.
.PHONY: format-check
format-check: ## fails where a source file does not follow .clang-format
	@tools/install-deps.sh clang-format
	clang-format --dry-run --Werror $$(git ls-files '*.cpp' '*.h')

# Fails on any finding of .clang-tidy's checks in the production code.
.PHONY: tidy
tidy: build ## clang-tidy on the production code; silent when clean
	@tools/install-deps.sh clang-tidy
	git ls-files 'app/*.cpp' 'files/*.cpp' 'forms/*.cpp' 'probe/*.cpp' 'settings/*.cpp' | \
	    xargs -P $(JOBS) -n 1 clang-tidy --quiet -p $(BUILD)

# The whole suite again with AddressSanitizer, UndefinedBehaviorSanitizer and leak checking.
.PHONY: asan-test
asan-test: deps ## the suite with AddressSanitizer, UBSan and leak checking
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)

# libFuzzer over the settings pipeline: `make fuzz` is a long random run (FUZZ_SECONDS) of
# the fast target; fuzz-ci is CI's run, the same result for the same commit: every seed and
# every input in fuzz/regressions/ on every target, a fixed-seed run of FUZZ_CI_RUNS inputs
# of the fast one, what that run kept replayed through the whole dialog, and a fixed-seed run
# of the report decoder.
FUZZ_SECONDS ?= 600
FUZZ_TARGET ?= fuzz_pipeline
FUZZ_CI_RUNS ?= 200000
FUZZ_CI_REPORT_RUNS ?= 1000000
FUZZ_BUILD ?= $(CURDIR)/build-fuzz
.PHONY: fuzz fuzz-ci
fuzz: deps ## a random run of the fast fuzz target (FUZZ_SECONDS, FUZZ_TARGET)
	FUZZ_BUILD=$(FUZZ_BUILD) fuzz/run.sh $(FUZZ_TARGET) $(FUZZ_SECONDS)

fuzz-ci: deps ## CI's fuzzing: every seed and regression, then fixed-seed runs
	FUZZ_BUILD=$(FUZZ_BUILD) FUZZ_CI_RUNS=$(FUZZ_CI_RUNS) FUZZ_CORPUS_OUT=$(FUZZ_BUILD)/ci-corpus \
	    fuzz/run.sh fuzz_pipeline ci
	FUZZ_BUILD=$(FUZZ_BUILD) FUZZ_CI_RUNS=0 fuzz/run.sh fuzz_settings ci $(FUZZ_BUILD)/ci-corpus
	FUZZ_BUILD=$(FUZZ_BUILD) FUZZ_CI_RUNS=$(FUZZ_CI_REPORT_RUNS) fuzz/run.sh fuzz_report ci

# The Debian package, as $(BUILD)/gamestarter_VERSION_ARCH.deb; its dependencies come
# from dpkg-shlibdeps. packaging/smoke-test.sh unpacks and tries it.
.PHONY: package
package: build ## the Debian package
	@tools/install-deps.sh dpkg-dev file
	cmake --build $(BUILD) --target package

# The portable folder for a game sold as a download, as $(BUILD)/gamestarter-VERSION-ARCH.tar.gz:
# the launcher with the libraries and Qt plugins a desktop does not bring (packaging/bundle.cmake).
# packaging/bundle-test.sh runs it in a minimal Debian root without Qt or SDL.
BUNDLE_PACKAGES := qt6-wayland
.PHONY: bundle
bundle: build ## the portable folder for a downloaded game, as a .tar.gz
	@tools/install-deps.sh $(BUNDLE_PACKAGES)
	cmake --build $(BUILD) --target bundle

# The launcher's first paint and peak memory against the floor's, and the largest settings file
# it reads, each against its goal (docs/performance.md). Built with the bench preset; a full
# run takes some minutes and replaces, in bench/results.md, the table of its number of CPUs.
# BENCH_CPUS=0,1 holds the run (Xvfb and the programs with it) to those CPUs, by taskset.
# BENCH_QUICK=1 makes a short run that leaves bench/results.md alone and fails only when the
# programs cannot run. Every sample goes to build-bench/bench-samples.csv.
BENCH_BUILD := build-bench
BENCH_PACKAGES := xvfb dbus-daemon
BENCH_CPUS ?=
.PHONY: bench
bench: deps ## first paint and memory against a bare program (BENCH_QUICK=1: a short run)
	@tools/install-deps.sh $(BENCH_PACKAGES)
	cmake --preset bench
	cmake --build --preset bench -j $(JOBS)
	$(if $(BENCH_CPUS),taskset -c $(BENCH_CPUS)) $(BENCH_BUILD)/bench/gamestarter_bench --launcher $(BENCH_BUILD)/gamestarter \
	    --floor $(BENCH_BUILD)/bench/floor --demo demo --work $(BENCH_BUILD)/bench-work \
	    --samples $(BENCH_BUILD)/bench-samples.csv --results bench/results.md \
	    --commit "$$(git describe --always --dirty 2>/dev/null || echo unknown)" \
	    $(if $(filter 1,$(BENCH_QUICK)),--quick)

# The unpacked portable folder's first paint against the system build of the same commit, both
# stripped as they ship, in interleaved pairs on the demo (goal: at most 1.02 times). Writes
# bench/results-portable.md after a full run; BENCH_QUICK=1 as above.
PORTABLE_BENCH := $(BENCH_BUILD)/portable-bench
.PHONY: bench-portable
bench-portable: bundle ## the portable folder's first paint against the system build's
	@tools/install-deps.sh $(BENCH_PACKAGES)
	cmake --preset bench
	cmake --build --preset bench -j $(JOBS) --target gamestarter_bench floor
	rm -rf $(PORTABLE_BENCH) && mkdir -p $(PORTABLE_BENCH)/system $(PORTABLE_BENCH)/portable
	tar -xzf $(BUILD)/gamestarter-*-x86_64.tar.gz -C $(PORTABLE_BENCH)/portable --strip-components=1
	strip -o $(PORTABLE_BENCH)/system/gamestarter $(BUILD)/gamestarter
	strip -o $(PORTABLE_BENCH)/system/gamestarter-probe $(BUILD)/gamestarter-probe
	$(BENCH_BUILD)/bench/gamestarter_bench --launcher $(PORTABLE_BENCH)/system/gamestarter \
	    --portable $(PORTABLE_BENCH)/portable/gamestarter --floor $(BENCH_BUILD)/bench/floor \
	    --demo demo --work $(PORTABLE_BENCH)/work --samples $(PORTABLE_BENCH)/samples.csv \
	    --results bench/results-portable.md \
	    --commit "$$(git describe --always --dirty 2>/dev/null || echo unknown)" \
	    $(if $(filter 1,$(BENCH_QUICK)),--quick)

# What opening the credits page costs, CPU and peak memory, for the known attacks and the dearest
# page each cap lets through, every case in a process of its own (docs/performance.md).
.PHONY: bench-credits
bench-credits: deps ## what opening the credits page costs, case by case
	cmake --preset bench
	cmake --build --preset bench -j $(JOBS)
	$(BENCH_BUILD)/bench/credits_cost
