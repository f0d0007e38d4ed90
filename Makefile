# Two commands on a fresh Debian 12 machine: `make run` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo

PACKAGES := cmake ninja-build g++ make qt6-base-dev libgl-dev libsdl2-dev \
            xvfb xauth xdotool imagemagick

.PHONY: all deps build run test screenshots clean

all: build

deps:
	@tools/install-deps.sh $(PACKAGES)

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@tools/run-demo.sh $(BUILD)

test: build
	QT_QPA_PLATFORM=offscreen ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

screenshots: build
	@tools/screenshots.sh $(BUILD) docs

clean:
	rm -rf $(BUILD)

# The Debian package, as $(BUILD)/gamestarter_VERSION_ARCH.deb; its dependencies come
# from dpkg-shlibdeps. packaging/smoke-test.sh unpacks and tries it.
.PHONY: package
package: build
	@tools/install-deps.sh dpkg-dev file
	cmake --build $(BUILD) --target package
