# Thin wrapper over tools/bootstrap, CMake and CTest; CMake is the real build, and
# CMakePresets.json names each configuration and its folder.
BUILD_DIR := build
JOBS ?= $(shell nproc)
PREFIX ?=
export CMAKE_BUILD_PARALLEL_LEVEL := $(JOBS)

# JUCE_DIR=/path/to/JUCE builds with that JUCE 8 tree, FETCH_JUCE=1 with the JUCE that
# CMake fetches from upstream; either way the bootstrap leaves Debian's JUCE out.
JUCE_DIR ?=
FETCH_JUCE ?=
JUCE_CMAKE_ARGS := $(if $(JUCE_DIR),-DSAYVEL_JUCE_DIR=$(abspath $(JUCE_DIR))) $(if $(FETCH_JUCE),-DSAYVEL_FETCH_JUCE=ON)
BOOTSTRAP := tools/bootstrap$(if $(JUCE_DIR)$(FETCH_JUCE), --no-juce)

# The bundle goes where Linux hosts look: ~/.vst3, or PREFIX/lib/vst3 when given.
CMAKE_ARGS := -DSAYVEL_VST3_INSTALL_DIR=$(if $(PREFIX),$(PREFIX)/lib/vst3,$(HOME)/.vst3) $(JUCE_CMAKE_ARGS)

.PHONY: all bootstrap configure build test bench install demo screenshot clean

all: build

bootstrap:
	$(BOOTSTRAP)

configure: bootstrap
	cmake --preset default $(CMAKE_ARGS)

build: configure
	cmake --build --preset default

test: build web
	ctest --preset default -j $(JOBS)
	$(MAKE) sanitize fuzz-smoke
	@if tools/sanitizer-clang rtsan >/dev/null; then $(MAKE) rtsan; \
	else echo "make test: the Clang installed has no RealtimeSanitizer (Clang 20 and later have one): make rtsan left out"; fi

# Sanitizer and fuzzing builds, each in its own folder with JUCE built again under
# the same flags (cmake/Sanitizers.cmake). Any report stops the program and fails the test.
# One Clang build serves the ASan/UBSan suite and the fuzzer; that Clang, and the
# RealtimeSanitizer's, is the newest the bootstrap installed (tools/sanitizer-clang).
ASAN_DIR := build-asan
TSAN_DIR := build-tsan
FUZZ_SECONDS ?= 600

export ASAN_OPTIONS := halt_on_error=1:abort_on_error=1:detect_leaks=1:strict_string_checks=1
export UBSAN_OPTIONS := halt_on_error=1:print_stacktrace=1
export TSAN_OPTIONS := halt_on_error=1:second_deadlock_stack=1

# configure_with_clang PRESET[,RUNTIME]: configures PRESET with the Clang whose runtime
# holds RUNTIME (asan by default), or stops saying that none is installed.
configure_with_clang = clang=$$(tools/sanitizer-clang --cmake $(2)) && cmake --preset $(1) $(JUCE_CMAKE_ARGS) $$clang

.PHONY: sanitize asan tsan rtsan fuzz fuzz-smoke fuzz-build

sanitize: asan tsan

# The whole unit test suite under AddressSanitizer and UndefinedBehaviorSanitizer;
# the VST3 validator, an outside program, runs in the plain build only.
asan: bootstrap
	$(call configure_with_clang,asan)
	cmake --build --preset asan
	ctest --preset asan -j $(JOBS)

# The stress test under ThreadSanitizer.
tsan: bootstrap
	cmake --preset tsan $(JUCE_CMAKE_ARGS)
	cmake --build --preset tsan
	ctest --preset tsan

fuzz-build: bootstrap
	$(call configure_with_clang,asan)
	cmake --build --preset fuzz

# A short run for the test suite, and a long one (FUZZ_SECONDS) on demand; both grow
# a corpus in the build folder from the seeds in fuzz/corpus.
fuzz-smoke: fuzz-build
	ctest --preset fuzz

fuzz: fuzz-build
	$(ASAN_DIR)/fuzz/SayvelStateFuzzer -max_total_time=$(FUZZ_SECONDS) -timeout=10 -print_final_stats=1 \
		$(ASAN_DIR)/fuzz/corpus fuzz/corpus

# RealtimeSanitizer over the audio thread's calls (CMakePresets.json), where the
# bootstrap's Clang has it; make test runs it there.
rtsan: bootstrap
	$(call configure_with_clang,rtsan,rtsan)
	cmake --build --preset rtsan
	ctest --preset rtsan

# Benchmarks want an optimised build: the default configuration is Release. Then a
# soak on a JACK server at 64-sample periods (bench/live-soak): 60 s of a plain
# pass-through client, then 60 s of sayvel-live.
# Repetitions in shuffled order give each figure, its floor included, the same spread
# of machine noise; the summary at the end takes their medians.
BENCH_ARGS ?= --benchmark_repetitions=3 --benchmark_enable_random_interleaving=true --benchmark_display_aggregates_only=true

# The headline figures take about a minute; FULL=1 adds the sweeps over block sizes
# 1 to 8192 and 1 to 64 instances, about two minutes more.
FULL ?=

bench: configure
	cmake --build --preset bench
	$(BUILD_DIR)/bench/SayvelBench $(if $(FULL),--sweep) $(BENCH_ARGS)
	cmake --build --preset default --target sayvel-live
	bench/live-soak $(BUILD_DIR)

# The page's benchmarks in headless Chromium (bench/web/), on the page make web builds.
.PHONY: bench-web
bench-web: build web
	bench/web/run.sh $(WEB_DIR)/site $(BUILD_DIR)/apps/render/sayvel-render $(BUILD_DIR)/bench-web

install: build
	cmake --install $(BUILD_DIR)
	@echo "Sayvel.vst3 installed into $$(cmake -L -N $(BUILD_DIR) | sed -n 's/^SAYVEL_VST3_INSTALL_DIR:PATH=//p')"

# Release packages (cmake/Packaging.cmake): the Debian package and the tar.gz of the
# bundle, written into $(BUILD_DIR); both carry the single-file page of make web.
.PHONY: package

package: build web
	cmake --build --preset default --target package

# Renders the built-in guitar phrase: prints the words, writes the WAV and its picture.
DEMO_DIR ?= $(BUILD_DIR)/demo

demo: install
	mkdir -p $(DEMO_DIR)
	$(BUILD_DIR)/apps/render/sayvel-render --demo --seed 7 --plot $(DEMO_DIR)/sayvel-demo.png $(DEMO_DIR)/sayvel-demo.wav

# Real guitar takes from Debian's packages through sayvel-render: prints their words,
# writes docs/playing/*.png (tools/examples/examples installs the packages it needs).
.PHONY: examples
examples: configure
	cmake --build --preset default --target sayvel-render
	tools/examples/examples $(BUILD_DIR)

# Opens the editor in an X11 window on a virtual X server and saves docs/screenshot.png,
# and docs/screenshot@2x.png at scale 2; then sayvel-live's window and its audio settings
# (docs/sayvel-live.png, docs/sayvel-live-settings.png).
screenshot: configure
	cmake --build --preset default --target SayvelScreenshot
	tests/hosts/screenshot/screenshot $(BUILD_DIR)
	cmake --build --preset default --target LiveWindowTests
	SAYVEL_LIVE_SCREENSHOTS=docs xvfb-run -a -s "-screen 0 1600x900x24 -noreset" $(BUILD_DIR)/tests/LiveWindowTests

# Sayvel in a web page: the processor built for WebAssembly with Debian's emscripten
# (apps/web/build), and the page from apps/web/page/, in $(WEB_DIR)/site.
WEB_DIR := build-web
.PHONY: web web-serve

# The page compiles the JUCE the native build compiles: JUCE_DIR's tree, the one
# CMake fetches into the build folder for FETCH_JUCE, else the bootstrap's.
WEB_JUCE := $(if $(JUCE_DIR),$(abspath $(JUCE_DIR)),$(if $(FETCH_JUCE),$(abspath $(BUILD_DIR))/_deps/juce-src))

# Chromium and npm (for puppeteer-core) serve the page's test, WebPage; a Node.js
# that brings its own npm is kept.
web: $(if $(FETCH_JUCE),configure)
	$(BOOTSTRAP) emscripten chromium librsvg2-bin $(if $(shell command -v npm),,npm)
	JOBS=$(JOBS) apps/web/build $(WEB_DIR) $(WEB_JUCE)

web-serve: web
	apps/web/serve.py $(WEB_DIR)/site

# The page's test, saving docs/web-page.png of the page with the guitar take rendered.
.PHONY: web-screenshot
web-screenshot: build web
	SAYVEL_WEB_SCREENSHOT=$(abspath docs/web-page.png) tests/web/run.sh $(WEB_DIR)/site \
		$(BUILD_DIR)/apps/render/sayvel-render $(BUILD_DIR)/web-screenshot

clean:
	rm -rf $(BUILD_DIR) $(ASAN_DIR) $(TSAN_DIR) build-rtsan $(WEB_DIR)
