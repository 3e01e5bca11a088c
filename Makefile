# Thin wrapper over tools/bootstrap, CMake and CTest; CMake is the real build.
BUILD_DIR ?= build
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
	cmake -S . -B $(BUILD_DIR) $(CMAKE_ARGS)

build: configure
	cmake --build $(BUILD_DIR)

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)
	$(MAKE) sanitize fuzz-smoke

# Sanitizer and fuzzing builds, each in its own folder with JUCE built again under
# the same flags (cmake/Sanitizers.cmake). Any report stops the program and fails the test.
ASAN_DIR ?= build-asan
TSAN_DIR ?= build-tsan
FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 600
SANITIZER_CMAKE_ARGS := -DCMAKE_BUILD_TYPE=RelWithDebInfo $(JUCE_CMAKE_ARGS)
FUZZ_CMAKE_ARGS := $(SANITIZER_CMAKE_ARGS) -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
	-DSAYVEL_SANITIZE=address,undefined -DSAYVEL_BUILD_FUZZERS=ON

export ASAN_OPTIONS := halt_on_error=1:abort_on_error=1:detect_leaks=1:strict_string_checks=1
export UBSAN_OPTIONS := halt_on_error=1:print_stacktrace=1
export TSAN_OPTIONS := halt_on_error=1:second_deadlock_stack=1

.PHONY: sanitize asan tsan rtsan fuzz fuzz-smoke fuzz-build

sanitize: asan tsan

# The whole unit test suite under AddressSanitizer and UndefinedBehaviorSanitizer (with
# GCC, out-of-range float to integer casts are not part of "undefined" unless named);
# the VST3 validator, an outside program, runs in the plain build only.
asan: bootstrap
	cmake -S . -B $(ASAN_DIR) $(SANITIZER_CMAKE_ARGS) -DSAYVEL_SANITIZE=address,undefined,float-cast-overflow
	cmake --build $(ASAN_DIR)
	ctest --test-dir $(ASAN_DIR) --output-on-failure -j $(JOBS) -E '^Vst3Validator'

# The stress test under ThreadSanitizer.
tsan: bootstrap
	cmake -S . -B $(TSAN_DIR) $(SANITIZER_CMAKE_ARGS) -DSAYVEL_SANITIZE=thread
	cmake --build $(TSAN_DIR) --target StressTests
	ctest --test-dir $(TSAN_DIR) --output-on-failure -L stress

fuzz-build: bootstrap
	cmake -S . -B $(FUZZ_DIR) $(FUZZ_CMAKE_ARGS)
	cmake --build $(FUZZ_DIR) --target SayvelStateFuzzer

# A short run for the test suite, and a long one (FUZZ_SECONDS) on demand; both grow
# a corpus in the build folder from the seeds in fuzz/corpus.
fuzz-smoke: fuzz-build
	ctest --test-dir $(FUZZ_DIR) --output-on-failure -L fuzz

fuzz: fuzz-build
	$(FUZZ_DIR)/fuzz/SayvelStateFuzzer -max_total_time=$(FUZZ_SECONDS) -timeout=10 -print_final_stats=1 \
		$(FUZZ_DIR)/fuzz/corpus fuzz/corpus

# RealtimeSanitizer over the audio thread's calls (CMakePresets.json), with Clang 22.
rtsan:
	$(BOOTSTRAP) clang-22 libclang-rt-22-dev
	cmake --preset rtsan $(JUCE_CMAKE_ARGS)
	cmake --build --preset rtsan
	ctest --preset rtsan

# Benchmarks want an optimised build: the build directory is configured for Release.
# Repetitions in shuffled order give each figure, its floor included, the same spread
# of machine noise; the summary at the end takes their medians.
BENCH_ARGS ?= --benchmark_repetitions=3 --benchmark_enable_random_interleaving=true --benchmark_display_aggregates_only=true

bench: bootstrap
	cmake -S . -B $(BUILD_DIR) $(CMAKE_ARGS) -DCMAKE_BUILD_TYPE=Release -DSAYVEL_BUILD_BENCHMARKS=ON
	cmake --build $(BUILD_DIR) --target SayvelBench
	$(BUILD_DIR)/bench/SayvelBench $(BENCH_ARGS)

install: build
	cmake --install $(BUILD_DIR)
	@echo "Sayvel.vst3 installed into $$(cmake -L -N $(BUILD_DIR) | sed -n 's/^SAYVEL_VST3_INSTALL_DIR:PATH=//p')"

# Release packages (cmake/Packaging.cmake): the Debian package and the tar.gz of the
# bundle, written into $(BUILD_DIR).
.PHONY: package

package: build
	cmake --build $(BUILD_DIR) --target package

# Renders the built-in guitar phrase: prints the words, writes the WAV and its picture.
DEMO_DIR ?= $(BUILD_DIR)/demo

demo: install
	mkdir -p $(DEMO_DIR)
	$(BUILD_DIR)/tools/render/sayvel-render --demo --seed 7 --plot $(DEMO_DIR)/sayvel-demo.png $(DEMO_DIR)/sayvel-demo.wav

# Real guitar takes from Debian's packages through sayvel-render: prints their words,
# writes docs/playing/*.png (tools/examples/examples installs the packages it needs).
.PHONY: examples
examples: configure
	cmake --build $(BUILD_DIR) --target sayvel-render
	tools/examples/examples $(BUILD_DIR)

# Opens the editor in an X11 window on a virtual X server and saves docs/screenshot.png,
# and docs/screenshot@2x.png at scale 2.
screenshot: configure
	cmake --build $(BUILD_DIR) --target SayvelScreenshot
	tools/screenshot/screenshot $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR) $(ASAN_DIR) $(TSAN_DIR) $(FUZZ_DIR)
