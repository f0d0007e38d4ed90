# Two commands on a fresh Debian 12 machine: `make run` and `make test`. Every build here goes
# through a preset of CMakePresets.json: `default` (build/), `dev` (Debug, build-dev/), `asan`,
# `fuzz` and `bench`.
BUILD := build
JOBS ?= $(shell nproc)

PACKAGES := cmake ninja-build g++ make qt6-base-dev libgl-dev libsdl2-dev libxcb1-dev \
            xvfb xauth xdotool imagemagick fonts-dejavu-core openbox dbus-bin dbus-daemon \
            at-spi2-core python3-pyatspi e2fsprogs btrfs-progs

.PHONY: all deps configure build run test dev dev-test screenshots clean

all: build

deps:
	@tools/install-deps.sh $(PACKAGES)

$(BUILD)/build.ninja:
	cmake --preset default

build: deps $(BUILD)/build.ninja
	cmake --build --preset default -j $(JOBS)

run: build
	@tools/run-demo.sh $(BUILD)

test: build
	ctest --preset default -j $(JOBS)

# A Debug build and its tests, for a debugger.
dev: deps
	cmake --preset dev
	cmake --build --preset dev -j $(JOBS)

dev-test: dev
	ctest --preset dev -j $(JOBS)

screenshots: build
	@tools/screenshots.sh $(BUILD) docs

clean:
	rm -rf $(BUILD) build-dev build-asan build-fuzz build-bench

# Fails when a source file does not follow .clang-format.
.PHONY: format-check
format-check:
	@tools/install-deps.sh clang-format
	clang-format --dry-run --Werror $$(git ls-files '*.cpp' '*.h')

# Fails on any finding of .clang-tidy's checks in the production code.
.PHONY: tidy
tidy: build
	@tools/install-deps.sh clang-tidy
	git ls-files 'app/*.cpp' 'files/*.cpp' 'forms/*.cpp' 'probe/*.cpp' 'settings/*.cpp' | \
	    xargs -P $(JOBS) -n 1 clang-tidy --quiet -p $(BUILD)

# The whole suite again with AddressSanitizer, UndefinedBehaviorSanitizer and leak checking.
.PHONY: asan-test
asan-test: deps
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
fuzz: deps
	FUZZ_BUILD=$(FUZZ_BUILD) fuzz/run.sh $(FUZZ_TARGET) $(FUZZ_SECONDS)

fuzz-ci: deps
	FUZZ_BUILD=$(FUZZ_BUILD) FUZZ_CI_RUNS=$(FUZZ_CI_RUNS) FUZZ_CORPUS_OUT=$(FUZZ_BUILD)/ci-corpus \
	    fuzz/run.sh fuzz_pipeline ci
	FUZZ_BUILD=$(FUZZ_BUILD) FUZZ_CI_RUNS=0 fuzz/run.sh fuzz_settings ci $(FUZZ_BUILD)/ci-corpus
	FUZZ_BUILD=$(FUZZ_BUILD) FUZZ_CI_RUNS=$(FUZZ_CI_REPORT_RUNS) fuzz/run.sh fuzz_report ci

# The Debian package, as $(BUILD)/gamestarter_VERSION_ARCH.deb; its dependencies come
# from dpkg-shlibdeps. packaging/smoke-test.sh unpacks and tries it.
.PHONY: package
package: build
	@tools/install-deps.sh dpkg-dev file
	cmake --build $(BUILD) --target package

# The portable folder for a game sold as a download, as $(BUILD)/gamestarter-VERSION-ARCH.tar.gz:
# the launcher with the libraries and Qt plugins a desktop does not bring (packaging/bundle.cmake).
# packaging/bundle-test.sh runs it in a minimal Debian root without Qt or SDL.
BUNDLE_PACKAGES := patchelf qt6-wayland
.PHONY: bundle
bundle: build
	@tools/install-deps.sh $(BUNDLE_PACKAGES)
	cmake --build $(BUILD) --target bundle

# The launcher's first paint and peak memory against the floor's, and the largest settings file
# it reads, each against its goal (docs/performance.md). Built with the bench preset; a full
# run takes a minute or two and rewrites bench/results.md. BENCH_QUICK=1 makes a short run that
# leaves bench/results.md alone and fails only when the programs cannot run. Every sample goes
# to build-bench/bench-samples.csv.
BENCH_BUILD := build-bench
BENCH_PACKAGES := xvfb dbus-daemon
.PHONY: bench
bench: deps
	@tools/install-deps.sh $(BENCH_PACKAGES)
	cmake --preset bench
	cmake --build --preset bench -j $(JOBS)
	$(BENCH_BUILD)/bench/gamestarter_bench --launcher $(BENCH_BUILD)/gamestarter \
	    --floor $(BENCH_BUILD)/bench/floor --demo demo --work $(BENCH_BUILD)/bench-work \
	    --samples $(BENCH_BUILD)/bench-samples.csv --results bench/results.md \
	    --commit "$$(git describe --always --dirty 2>/dev/null || echo unknown)" \
	    $(if $(filter 1,$(BENCH_QUICK)),--quick)

# What opening the credits page costs, CPU and peak memory, for the known attacks and the dearest
# page each cap lets through, every case in a process of its own (docs/performance.md).
.PHONY: bench-credits
bench-credits: deps
	cmake --preset bench
	cmake --build --preset bench -j $(JOBS)
	$(BENCH_BUILD)/bench/credits_cost
