# Two entry points do all the set-up on a fresh machine:
#   make demo   bootstrap, build, run an upgrade against the instrument simulator
#   make test   bootstrap, build, run the whole suite
#   make test-windows      build the Windows program for real, drive it under wine
#   make package-windows   qv5713-upgrade-<version>-win64.zip and .msi for technicians
BUILD ?= build
ASAN_BUILD ?= build-asan
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo
CTEST_FLAGS ?= --output-on-failure --timeout 300 -j2
FUZZ_SECONDS ?= 60
FUZZ_ENGINE_SECONDS ?= $(FUZZ_SECONDS)
export QT_QPA_PLATFORM ?= offscreen

WINDOWS_BUILD ?= build-windows

.PHONY: all bootstrap configure build test test-asan test-windows package-windows demo demo-gui \
        bench fuzz package test-package clean

all: build

bootstrap:
	@bash scripts/bootstrap.sh

configure: bootstrap
	@cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD)

# The window tests that need a window manager run on an X display of their own
# (tests/support/on_x11.sh): the gui extra brings Xvfb and twm.
test: build
	@bash scripts/bootstrap.sh gui
	cd $(BUILD) && ctest $(CTEST_FLAGS)

# The same suite built with AddressSanitizer and UndefinedBehaviorSanitizer.
test-asan:
	@bash scripts/bootstrap.sh gui
	@cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQV_SANITIZE=ON >/dev/null
	@cmake --build $(ASAN_BUILD)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest $(CTEST_FLAGS)

# The Windows program built for real with MinGW-w64 against Qt for Windows (built from
# source once into a cache outside the clone: scripts/build-qt-windows.sh), its unit tests
# run under wine, and the real programs driven under wine against the Linux simulator
# through a wine COM port (scripts/test-windows.sh says what is tested).
test-windows: build
	@bash scripts/bootstrap.sh windows
	@BUILD_WINDOWS=$(WINDOWS_BUILD) BUILD_LINUX=$(BUILD) bash scripts/test-windows.sh

# $(WINDOWS_BUILD)/qv5713-upgrade-<version>-win64.zip: the two programs, README, LICENSE
# and the images folder; nothing to install. Beside it the same files as an MSI. With
# SIGN_CERT and SIGN_KEY (make package-windows SIGN_CERT=chain.pem SIGN_KEY=key.pem) the
# programs and the MSI are signed.
package-windows:
	@bash scripts/bootstrap.sh windows
	@BUILD_WINDOWS=$(WINDOWS_BUILD) SIGN_CERT="$(SIGN_CERT)" SIGN_KEY="$(SIGN_KEY)" \
	  SIGN_PASS_FILE="$(SIGN_PASS_FILE)" bash scripts/package-windows.sh

# The demo needs the utility, the simulator and the image generator, not the test suite.
DEMO_TARGETS = qv5713-upgrade qv5713-sim qv5713-mkimage

demo: configure
	@cmake --build $(BUILD) --target $(DEMO_TARGETS)
	@BUILD=$(BUILD) bash scripts/demo.sh

demo-gui: configure
	@cmake --build $(BUILD) --target $(DEMO_TARGETS)
	@BUILD=$(BUILD) bash scripts/demo.sh gui

bench: build
	@bash scripts/bootstrap.sh bench
	@bash bench/run.sh $(BUILD)

# The libFuzzer targets of the image reader and the upgrade engine: FUZZ_SECONDS for the
# reader, FUZZ_ENGINE_SECONDS (by default the same) for the engine.
fuzz:
	@bash scripts/bootstrap.sh fuzz
	@bash fuzz/run.sh $(FUZZ_SECONDS) $(FUZZ_ENGINE_SECONDS)

# The Debian packages and the portable archive, in $(BUILD).
package: build
	@bash scripts/bootstrap.sh package
	@cmake --build $(BUILD) --target package

# Install the packages with dpkg, use them, purge them (Linux, root or sudo).
test-package: build
	@bash scripts/bootstrap.sh package
	@bash scripts/test-package.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(WINDOWS_BUILD) build-fuzz
