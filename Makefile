# Thin wrapper over tools/bootstrap, CMake and CTest; CMake is the real build.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
PREFIX ?=
export CMAKE_BUILD_PARALLEL_LEVEL := $(JOBS)

CMAKE_ARGS := $(if $(PREFIX),-DCMAKE_INSTALL_PREFIX=$(PREFIX))

.PHONY: all bootstrap configure build test bench install demo screenshot clean

all: build

bootstrap:
	tools/bootstrap

configure: bootstrap
	cmake -S . -B $(BUILD_DIR) $(CMAKE_ARGS)

build: configure
	cmake --build $(BUILD_DIR)

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

# Benchmarks want an optimised build: the build directory is configured for Release.
bench: bootstrap
	cmake -S . -B $(BUILD_DIR) $(CMAKE_ARGS) -DCMAKE_BUILD_TYPE=Release -DSAYVEL_BUILD_BENCHMARKS=ON
	cmake --build $(BUILD_DIR) --target SayvelBench
	$(BUILD_DIR)/bench/SayvelBench $(BENCH_ARGS)

install: build
	cmake --install $(BUILD_DIR)
	@echo "Sayvel.vst3 installed into $$(cmake -L -N $(BUILD_DIR) | sed -n 's/^SAYVEL_VST3_INSTALL_DIR:PATH=//p')"

# Renders the built-in guitar phrase: prints the words, writes the WAV and its picture.
DEMO_DIR ?= $(BUILD_DIR)/demo

demo: install
	mkdir -p $(DEMO_DIR)
	$(BUILD_DIR)/tools/render/sayvel-render --demo --seed 7 --plot $(DEMO_DIR)/sayvel-demo.png $(DEMO_DIR)/sayvel-demo.wav

# Opens the editor in an X11 window on a virtual X server and saves docs/screenshot.png.
screenshot: configure
	cmake --build $(BUILD_DIR) --target SayvelScreenshot
	tools/screenshot/screenshot $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR)
