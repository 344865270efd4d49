# The two commands a newcomer types: `make demo` and `make test`. Both install what is
# missing first (scripts/install-deps) and build what they need.
BUILD     ?= build
HOST_DIR  := $(BUILD)/host
FW_DIR    := $(BUILD)/firmware
BENCH_DIR := $(BUILD)/bench
EFI_DIR   := $(abspath $(BUILD))/efi
JOBS      ?= $(shell nproc)
LOG_DIR   := $(BUILD)/logs

# Builds print one line each and keep their output in $(LOG_DIR)/<step>.log, which is
# shown (its end) only when the step fails; V=1 shows everything as it happens.
V ?= 0
ifeq ($(V),1)
quietly = $(2)
else
quietly = mkdir -p $(LOG_DIR); echo "$(1) (log: $(LOG_DIR)/$(3).log)"; \
  ( $(2) ) >$(LOG_DIR)/$(3).log 2>&1 || { tail -n 40 $(LOG_DIR)/$(3).log; echo "failed: $(1); the whole log is $(LOG_DIR)/$(3).log"; exit 1; }
endif

# What the demo runs: the shipped images (and the sample applications the laptop places on
# its system partition, for runs with --images), fwsim and the sample tools. `make demo` builds
# only these (in the same trees `make test` builds whole, so nothing is built twice).
DEMO_IMAGES := Selvane_image UpdateProgress_image SettingSync_image ReturningApp_image FailingApp_image \
               TakeoverLoader_image
DEMO_TOOLS  := fwsim print_samples

, := ,
.PHONY: all deps firmware host test demo bench sweep clean configure-firmware configure-host

all: firmware host

deps:
	@scripts/install-deps

# The toolchain file counts only when a tree is first configured; later configures would
# warn that it went unused, hence --no-warn-unused-cli.
configure-firmware: deps
	@cmake -S . -B $(FW_DIR) -G Ninja --no-warn-unused-cli -DCMAKE_TOOLCHAIN_FILE=cmake/efi-toolchain.cmake \
	  -DCMAKE_BUILD_TYPE=MinSizeRel -DSELVANE_EFI_DIR=$(EFI_DIR) >/dev/null

configure-host: deps
	@cmake -S . -B $(HOST_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSELVANE_SANITIZE=ON \
	  -DSELVANE_EFI_DIR=$(EFI_DIR) -DSELVANE_BIN_DIR=$(abspath $(BUILD))/bin >/dev/null

firmware: configure-firmware
	@$(call quietly,building the firmware images into $(EFI_DIR),cmake --build $(FW_DIR) -j $(JOBS),firmware)

host: configure-host
	@$(call quietly,building the simulator$(,) fwsim and the tests in $(HOST_DIR),cmake --build $(HOST_DIR) -j $(JOBS),host)

# The tests' results go to $(LOG_DIR)/test.log; the summary (and what failed) is shown.
test: firmware host
ifeq ($(V),1)
	@cd $(HOST_DIR) && ctest --output-on-failure -j $(JOBS)
else
	@mkdir -p $(LOG_DIR); echo "running the tests (ctest in $(HOST_DIR); log: $(LOG_DIR)/test.log)"
	@cd $(HOST_DIR) && ctest --output-on-failure -j $(JOBS) >$(abspath $(LOG_DIR))/test.log 2>&1; status=$$?; \
	  sed -n '/tests passed/,$$p' $(abspath $(LOG_DIR))/test.log; exit $$status
endif

demo: configure-firmware configure-host
	@$(call quietly,building the images the demo runs,cmake --build $(FW_DIR) -j $(JOBS) --target $(DEMO_IMAGES),demo-firmware)
	@$(call quietly,building fwsim and print_samples,cmake --build $(HOST_DIR) -j $(JOBS) --target $(DEMO_TOOLS),demo-host)
	@scripts/demo $(BUILD)

# The allocation sweeps in full: every pool and page allocation of a factory and of a
# warm laptop boot failed in turn, on both builds (make test runs every 127th). They run
# in the host build unless SWEEP_DIR names another build folder, which is then
# configured (Release, no sanitizers, when new) and given only fwsim and the sweep's
# tests: make sweep SWEEP_DIR=build/release runs the same sweeps many times faster.
SWEEP_DIR ?= $(HOST_DIR)
sweep: firmware $(if $(filter $(HOST_DIR),$(SWEEP_DIR)),host)
ifneq ($(SWEEP_DIR),$(HOST_DIR))
	@test -f $(SWEEP_DIR)/build.ninja || cmake -S . -B $(SWEEP_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DSELVANE_EFI_DIR=$(EFI_DIR) >/dev/null
	@$(call quietly,building fwsim and the sweep's tests in $(SWEEP_DIR),cmake --build $(SWEEP_DIR) -j $(JOBS) \
	  --target fwsim boot_order_keeping_tests,sweep-build)
endif
	@cd $(SWEEP_DIR) && SELVANE_SWEEP_STRIDE=1 SELVANE_SWEEP_JOBS=$(JOBS) \
	  ./tests/boot_order_keeping/boot_order_keeping_tests --gtest_filter='*AllocationSweep*'

# Release build of the benchmarks and what they link, nothing else; then each is run.
bench: deps
	@cmake -S . -B $(BENCH_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DSELVANE_EFI_DIR=$(EFI_DIR) >/dev/null
	@cmake --build $(BENCH_DIR) -j $(JOBS) --target benchmarks
	@for b in $(BENCH_DIR)/bench/*_bench; do [ -x "$$b" ] && "$$b"; done; true

clean:
	rm -rf $(BUILD)
