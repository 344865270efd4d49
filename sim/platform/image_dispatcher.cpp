#include "sim/platform/image_dispatcher.h"

#include <cstdio>

#include "sim/boot_services/boot_services.h"
#include "sim/core/hex_text.h"
#include "sim/core/host_file.h"
#include "sim/machine/machine_error.h"
#include "sim/pe/pe_loader.h"
#include "sim/platform/host_images.h"
#include "sim/platform/run_record.h"
#include "uefi/device_path_nodes.h"

namespace sim {
namespace {

// A media file path node naming the image, then the end node: the file path a
// dispatcher gives an image it loads from a firmware volume file of that name.
std::vector<std::uint8_t> FileDevicePath(const std::string& file) {
  std::u16string name = u"\\" + Utf8ToUtf16(file).value_or(u"image.efi");
  std::size_t length = 4 + (name.size() + 1) * 2;
  std::vector<std::uint8_t> path = {MEDIA_DEVICE_PATH, 0x04, static_cast<std::uint8_t>(length),
                                    static_cast<std::uint8_t>(length >> 8)};
  for (char16_t c : name) {
    path.push_back(static_cast<std::uint8_t>(c));
    path.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  path.insert(path.end(), {0, 0, END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, END_DEVICE_PATH_LENGTH, 0});
  return path;
}

bool IsPeFile(const std::filesystem::path& file) {
  std::error_code error;
  return !file.empty() && std::filesystem::exists(file, error);
}

}  // namespace

void CheckQueuedImages(const std::vector<ImageSeed>& images, const std::filesystem::path& images_dir) {
  for (std::size_t i = 0; i < images.size(); ++i) {
    const std::string& name = images[i].name;
    std::filesystem::path file = PeImageFile(images_dir, name);
    if (!images_dir.empty() && file.empty() && FindHostImage(name) == nullptr)
      throw MachineError("/images/" + std::to_string(i),
                         "\"" + Shortened(name) +
                             "\" is not an image name (a file name in the --images folder, no path)");
    if (!IsPeFile(file) && FindHostImage(name) == nullptr)
      throw MachineError("/images/" + std::to_string(i), "unknown image \"" + Shortened(name) + "\"");
  }
}

ImageDispatcher::ImageDispatcher(const std::vector<ImageSeed>& queue, std::filesystem::path images_dir,
                                 BootServices& boot, EFI_HANDLE parent, RunRecord& run, const VirtualClock& clock)
    : queue_(queue), images_dir_(std::move(images_dir)), boot_(boot), parent_(parent), run_(run), clock_(clock) {}

EFI_STATUS ImageDispatcher::StartImage(const std::string& name) {
  return run_.Guarded([&] { return StartNow(name); });
}

EFI_STATUS ImageDispatcher::StartNow(const std::string& name) {
  std::filesystem::path pe = PeImageFile(images_dir_, name);
  if (IsPeFile(pe)) {
    // A file that is not an image (empty, a folder, too large) does not load.
    HostFileRead read = ReadHostFile(pe, kMaxImageSize);
    if (read.problem.empty() && read.bytes.empty()) read.problem = "the file is empty";
    if (!read.problem.empty()) {
      std::fprintf(stderr, "fwsim: %s.efi refused: %s\n", name.c_str(), read.problem.c_str());
      runs_.push_back({name, EFI_LOAD_ERROR, clock_.NowNanoseconds(), read.problem});
      return EFI_LOAD_ERROR;
    }
    return LoadAndStart(std::move(read.bytes), name);
  }
  if (FindHostImage(name)) return LoadAndStart(HostImageSource(name), name);
  runs_.push_back({name, EFI_NOT_FOUND, clock_.NowNanoseconds(), {}});
  return EFI_NOT_FOUND;
}

EFI_STATUS ImageDispatcher::LoadAndStart(std::vector<std::uint8_t> source, const std::string& name) {
  const std::size_t run = runs_.size();
  runs_.push_back({name, EFI_NOT_STARTED, clock_.NowNanoseconds(), {}});
  EFI_BOOT_SERVICES* bs = boot_.Table();
  EFI_HANDLE handle = nullptr;
  std::vector<std::uint8_t> path = FileDevicePath(name + ".efi");
  EFI_STATUS status = bs->LoadImage(FALSE, parent_, reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(path.data()),
                                    source.data(), source.size(), &handle);
  if (!EFI_ERROR(status)) {
    UINTN exit_data_size = 0;
    CHAR16* exit_data = nullptr;
    status = bs->StartImage(handle, &exit_data_size, &exit_data);
    if (exit_data) bs->FreePool(exit_data);
  }
  runs_[run].status = status;
  return status;
}

void ImageDispatcher::ChargeFault(const FaultRecord& fault) {
  for (auto run = runs_.rbegin(); run != runs_.rend(); ++run) {
    if (run->status != EFI_NOT_STARTED || run->name + ".efi" != fault.image) continue;
    run->status = EFI_ABORTED;
    run->failure = "fault at " + fault.image + "+" + Hex(fault.offset) + ": " + fault.kind;
    break;
  }
}

bool ImageDispatcher::DependenciesMet(const ImageSeed& image) const {
  for (const auto& guid : image.depex)
    if (boot_.FindHandles(guid).empty()) return false;
  return true;
}

EFI_STATUS ImageDispatcher::Dispatch() {
  if (dispatching_) return EFI_ALREADY_STARTED;
  return run_.Guarded([&] {
    dispatching_ = true;
    done_.resize(queue_.size(), false);
    bool any = false;
    for (bool progress = true; progress && !run_.Ended();) {
      progress = DispatchRound();
      any = any || progress;
    }
    dispatching_ = false;
    return any ? EFI_SUCCESS : EFI_NOT_FOUND;
  });
}

// One pass over the queue: starts every image not yet started whose dependencies are
// met; true when it started any.
bool ImageDispatcher::DispatchRound() {
  bool progress = false;
  for (std::size_t i = 0; i < queue_.size() && !run_.Ended(); ++i) {
    if (done_[i] || !DependenciesMet(queue_[i])) continue;
    done_[i] = true;
    progress = true;
    StartNow(queue_[i].name);
  }
  return progress;
}

std::vector<std::string> ImageDispatcher::Pending() const {
  std::vector<std::string> pending;
  for (std::size_t i = 0; i < queue_.size(); ++i)
    if (i >= done_.size() || !done_[i]) pending.push_back(queue_[i].name);
  return pending;
}

}  // namespace sim
