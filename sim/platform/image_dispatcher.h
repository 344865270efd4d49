// The machine's image queue, run the way a DXE dispatcher runs its drivers: every image
// whose dependencies (installed protocols) are met starts, in queue order, again and
// again until none is left that can. An image is a host-linked one or, with --images,
// DIR/<name>.efi; each is loaded from its bytes with a file path that names it and
// started with the platform firmware as its parent. Every start is recorded.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "sim/machine/machine.h"
#include "uefi/tables.h"

namespace sim {

class BootServices;
class RunRecord;
struct FaultRecord;
class VirtualClock;

struct ImageRun {
  std::string name;
  EFI_STATUS status;
  std::uint64_t started_ns;
  std::string failure;  // why it did not load or did not finish (a refused file, a fault)
};

// Throws a MachineError for a queued image that is neither a host image nor a PE file
// under `images_dir`.
void CheckQueuedImages(const std::vector<ImageSeed>& images, const std::filesystem::path& images_dir);

class ImageDispatcher {
 public:
  // `run` guards every start; `parent` is the firmware's own image handle.
  ImageDispatcher(const std::vector<ImageSeed>& queue, std::filesystem::path images_dir, BootServices& boot,
                  EFI_HANDLE parent, RunRecord& run, const VirtualClock& clock);
  ImageDispatcher(const ImageDispatcher&) = delete;
  ImageDispatcher& operator=(const ImageDispatcher&) = delete;

  // EFI_SUCCESS when at least one image ran, EFI_NOT_FOUND when none could,
  // EFI_ALREADY_STARTED when called from inside a dispatch.
  EFI_STATUS Dispatch();
  // The StartImage status; EFI_NOT_FOUND for a name that is no image.
  EFI_STATUS StartImage(const std::string& name);
  const std::vector<ImageRun>& Runs() const { return runs_; }
  // Names of queued images that never ran (dependencies never met).
  std::vector<std::string> Pending() const;
  // A fault is the failure of the image run it happened in, when it is one started here.
  void ChargeFault(const FaultRecord& fault);

 private:
  EFI_STATUS StartNow(const std::string& name);
  EFI_STATUS LoadAndStart(std::vector<std::uint8_t> source, const std::string& name);
  bool DependenciesMet(const ImageSeed& image) const;
  bool DispatchRound();

  const std::vector<ImageSeed>& queue_;
  std::filesystem::path images_dir_;
  BootServices& boot_;
  EFI_HANDLE parent_;
  RunRecord& run_;
  const VirtualClock& clock_;
  std::vector<ImageRun> runs_;
  std::vector<bool> done_;
  bool dispatching_ = false;
};

}  // namespace sim
