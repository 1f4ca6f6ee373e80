# Tovi: `make run` starts the pet, `make test` runs every test layer.
# Both install what is missing first (apt packages, npm packages).

BUILD ?= build
JOBS ?= 2

.PHONY: all setup build run test test-unit test-pages test-e2e test-system test-wayland test-package test-asan test-tsan test-windows package fuzz bench format lint clean

all: build

setup:
	@scripts/setup.sh

$(BUILD)/build.ninja: CMakeLists.txt
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: setup $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@scripts/run.sh $(BUILD)/tovi

# Every layer: host unit tests and the GTK bridge (CTest), the same under sanitizers, the Windows
# side under Wine, page logic (Vitest), type and lint checks, pages in Chromium (Playwright), the
# real binary under Xvfb and in a headless sway session (pytest), the Debian package installed and
# removed, and a bounded fuzzing run.
test: build
	@scripts/test.sh $(BUILD)

# The real binary in a private headless sway session with XWayland; as root, the session and
# the program run as nobody.
test-wayland: build
	@TOVI_BINARY=$(abspath $(BUILD))/tovi scripts/with-wayland.sh /usr/bin/python3 -m pytest -q -p no:cacheprovider tests/wayland

# The Debian package, tovi_<version>_<arch>.deb, built by CPack into this folder.
package: build
	rm -f $(BUILD)/tovi_*.deb
	cd $(BUILD) && cpack
	cp $(BUILD)/tovi_*.deb .

# The package built, linted, installed, started on a private display and purged (needs root or sudo).
test-package: build
	@scripts/with-display.sh scripts/test-package.sh $(BUILD)

# The host's C++ tests under AddressSanitizer and UndefinedBehaviorSanitizer (build-asan), and
# the threaded parts' tests under ThreadSanitizer (build-tsan); both are layers of `make test`.
test-asan: setup
	@scripts/sanitizers.sh address

test-tsan: setup
	@scripts/sanitizers.sh thread

# The Windows side cross-built with mingw-w64 (build-windows) and its tests run under Wine on a
# private virtual display, in a Wine prefix inside that folder; a layer of `make test`.
test-windows: setup
	@scripts/test-windows.sh

fuzz: setup
	@scripts/fuzz.sh

bench: build
	@scripts/bench.sh $(BUILD)

# C++ through clang-format; the pages have no formatter of their own beyond lint.
format: setup
	git ls-files '*.cpp' '*.hpp' '*.h' | xargs clang-format-16 -i

# Types and lint for the pages; formatting, the layers' include order and clang-tidy for the host.
lint: setup build
	npx tsc --noEmit -p tsconfig.json
	npx eslint page tests/e2e bench
	scripts/check-host.sh $(BUILD)

clean:
	rm -rf $(BUILD) build-asan build-tsan build-windows dist test-results
