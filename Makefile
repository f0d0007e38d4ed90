# Two commands on a fresh Debian 12 machine: `make run` and `make test`. Every build here goes
# through a preset of CMakePresets.json: `default` (build/), `dev` (Debug, build-dev/), `asan`,
# `fuzz` and `bench`.
BUILD := build
JOBS ?= $(shell nproc)

PACKAGES := cmake ninja-build g++ make qt6-base-dev libgl-dev libsdl2-dev libxcb1-dev \
            xvfb xauth xdotool imagemagick fonts-dejavu-core openbox dbus-bin dbus-daemon \
            at-spi2-core python3-pyatspi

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

# Start-up against a bare dialog, the settings file against Qt's DOM, and peak memory: prints
# the figures with the goals, writes them to bench/results.md and appends them to
# bench/history.md. `make test` builds the programs (so CI does); nothing runs them but this.
# BENCH_QUICK=1 makes fewer runs (about one minute instead of ten), for trying a change.
BENCH_BUILD ?= build-bench
BENCH_PACKAGES := dbus-daemon
# BENCH_DISPLAY=:N puts its Xvfb on that display instead of the first free one.
# BENCH_ONLY=startup runs only the start-up part and leaves bench/results.md as it is.
BENCH_FLAGS := $(if $(filter 1,$(BENCH_QUICK)),--quick) \
               $(if $(BENCH_DISPLAY),--display $(BENCH_DISPLAY)) \
               $(if $(BENCH_ONLY),--only $(BENCH_ONLY))
.PHONY: bench
bench: deps
	@tools/install-deps.sh $(BENCH_PACKAGES)
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BENCH_BUILD) -j $(JOBS) \
	    --target gamestarter floor dom_floor serial_launcher sdl_steps gamestarter_bench
	$(BENCH_BUILD)/bench/gamestarter_bench --launcher $(BENCH_BUILD)/gamestarter \
	    --floor $(BENCH_BUILD)/bench/floor --dom-floor $(BENCH_BUILD)/bench/dom_floor \
	    --serial $(BENCH_BUILD)/bench/serial_launcher --demo demo \
	    --work $(BENCH_BUILD)/bench-work --results bench/results.md \
	    --history bench/history.md $(BENCH_FLAGS)
