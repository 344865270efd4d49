# The two commands a newcomer types: `make demo` and `make test`. Both install what is
# missing first (scripts/install-deps) and build what they need.
BUILD     ?= build
HOST_DIR  := $(BUILD)/host
FW_DIR    := $(BUILD)/firmware
BENCH_DIR := $(BUILD)/bench
EFI_DIR   := $(abspath $(BUILD))/efi
JOBS      ?= $(shell nproc)

# What the demo runs: the shipped images (and the sample applications the laptop places on
# its system partition, for runs with --images), fwsim and the sample tools. `make demo` builds
# only these (in the same trees `make test` builds whole, so nothing is built twice).
DEMO_IMAGES := Selvane_image UpdateProgress_image SettingSync_image ReturningApp_image FailingApp_image \
               TakeoverLoader_image
DEMO_TOOLS  := fwsim print_samples

.PHONY: all deps firmware host test demo bench clean configure-firmware configure-host

all: firmware host

deps:
	@scripts/install-deps

configure-firmware: deps
	@cmake -S . -B $(FW_DIR) -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/efi-toolchain.cmake \
	  -DCMAKE_BUILD_TYPE=MinSizeRel -DSELVANE_EFI_DIR=$(EFI_DIR) >/dev/null

configure-host: deps
	@cmake -S . -B $(HOST_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSELVANE_SANITIZE=ON \
	  -DSELVANE_EFI_DIR=$(EFI_DIR) >/dev/null

firmware: configure-firmware
	@cmake --build $(FW_DIR) -j $(JOBS)

host: configure-host
	@cmake --build $(HOST_DIR) -j $(JOBS)

test: firmware host
	@cd $(HOST_DIR) && ctest --output-on-failure -j $(JOBS)

demo: configure-firmware configure-host
	@cmake --build $(FW_DIR) -j $(JOBS) --target $(DEMO_IMAGES)
	@cmake --build $(HOST_DIR) -j $(JOBS) --target $(DEMO_TOOLS)
	@scripts/demo $(BUILD)

# Release build of the benchmarks and what they link, nothing else; then each is run.
bench: deps
	@cmake -S . -B $(BENCH_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DSELVANE_EFI_DIR=$(EFI_DIR) >/dev/null
	@cmake --build $(BENCH_DIR) -j $(JOBS) --target benchmarks
	@for b in $(BENCH_DIR)/bench/*_bench; do [ -x "$$b" ] && "$$b"; done; true

clean:
	rm -rf $(BUILD)
