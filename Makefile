# The two commands a newcomer types: `make demo` and `make test`. Both install what is
# missing first (scripts/install-deps) and build what they need.
BUILD     ?= build
HOST_DIR  := $(BUILD)/host
FW_DIR    := $(BUILD)/firmware
BENCH_DIR := $(BUILD)/bench
EFI_DIR   := $(abspath $(BUILD))/efi
JOBS      ?= $(shell nproc)

.PHONY: all deps firmware host test demo bench clean

all: firmware host

deps:
	@scripts/install-deps

firmware: deps
	@cmake -S . -B $(FW_DIR) -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/efi-toolchain.cmake \
	  -DCMAKE_BUILD_TYPE=MinSizeRel -DSELVANE_EFI_DIR=$(EFI_DIR) >/dev/null
	@cmake --build $(FW_DIR) -j $(JOBS)

host: deps
	@cmake -S . -B $(HOST_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSELVANE_SANITIZE=ON \
	  -DSELVANE_EFI_DIR=$(EFI_DIR) >/dev/null
	@cmake --build $(HOST_DIR) -j $(JOBS)

test: firmware host
	@cd $(HOST_DIR) && ctest --output-on-failure -j $(JOBS)

demo: firmware host
	@scripts/demo $(BUILD)

bench: deps
	@cmake -S . -B $(BENCH_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DSELVANE_EFI_DIR=$(EFI_DIR) >/dev/null
	@cmake --build $(BENCH_DIR) -j $(JOBS)
	@for b in $(BENCH_DIR)/bench/*_bench; do [ -x "$$b" ] && "$$b"; done; true

clean:
	rm -rf $(BUILD)
