// LoadImage, StartImage, Exit and UnloadImage over the images the providers know.
#include <algorithm>

#include "sim/boot_services/device_path_walk.h"
#include "sim/boot_services/image_context.h"
#include "sim/boot_services/impl.h"
#include "sim/pe/image_calls.h"
#include "uefi/device_path_nodes.h"
#include "uefi/protocols/simple_file_system.h"

namespace sim {

namespace {

// The bytes are copied so that the image record owns its path and does not depend on the caller's
// buffer. A path that cannot be measured gives an empty vector, which AsPath turns into a null
// pointer.
std::vector<UINT8> CopyDevicePath(const EFI_DEVICE_PATH_PROTOCOL* path) {
  std::optional<DevicePathShape> shape = MeasureDevicePath(path);
  if (!shape) return {};
  const auto* bytes = reinterpret_cast<const UINT8*>(path);
  return std::vector<UINT8>(bytes, bytes + shape->total_bytes);
}

// The result points into the vector's storage, so the vector must not be resized or freed while a
// loaded-image protocol still carries the pointer.
EFI_DEVICE_PATH_PROTOCOL* AsPath(std::vector<UINT8>& bytes) {
  return bytes.empty() ? nullptr : reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(bytes.data());
}

// 64 MiB, or 67,108,864 bytes. A file of exactly this size is still read; one byte more gives
// EFI_LOAD_ERROR.
constexpr UINT64 kLargestImageFile = 64ull << 20;

// The file name the file path nodes of `remaining` spell (nodes joined with "\");
// nullopt when anything but file path nodes follows the device.
std::optional<std::u16string> FileNameOfPath(const EFI_DEVICE_PATH_PROTOCOL* remaining) {
  std::optional<DevicePathShape> shape = MeasureDevicePath(remaining);
  if (!shape || shape->node_offsets.empty()) return std::nullopt;
  const auto* bytes = reinterpret_cast<const UINT8*>(remaining);
  std::u16string name;
  for (std::size_t offset : shape->node_offsets) {
    const UINT8* node = bytes + offset;
    // The node length is little-endian and counts the four header bytes, so the text starts at
    // offset 4. A node of length 12 holds at most four characters, terminator included.
    const std::size_t length = node[2] | node[3] << 8;
    if (node[0] != MEDIA_DEVICE_PATH || node[1] != MEDIA_FILEPATH_DP) return std::nullopt;
    std::u16string piece;
    for (std::size_t at = 4; at + 1 < length; at += 2) {
      const char16_t c = static_cast<char16_t>(node[at] | node[at + 1] << 8);
      if (c == 0) break;
      piece.push_back(c);
    }
    // A separator is added just where neither side has one: "\EFI" and "BOOT.EFI" give
    // "\EFI\BOOT.EFI", and so do "\EFI\" and "BOOT.EFI". An empty piece adds nothing.
    if (!name.empty() && name.back() != u'\\' && !piece.empty() && piece.front() != u'\\') name.push_back(u'\\');
    name += piece;
  }
  return name;
}

}  // namespace

// LoadImage without a source buffer reads the file the device path names from the
// simple file system of its device, as the UEFI specification's LoadImage does.
// nullopt when the path names no file on a file system (the providers are asked with
// the path alone then); `error` is set when it names one that cannot be read.
std::optional<std::vector<UINT8>> BootServices::Impl::ReadImageFile(EFI_DEVICE_PATH_PROTOCOL* device_path,
                                                                    EFI_STATUS* error) {
  // LocateDevicePath moves the pointer it is given past the part that matches the device. The copy
  // takes that change and is left naming the file on the volume.
  EFI_DEVICE_PATH_PROTOCOL* remaining = device_path;
  EFI_HANDLE device = nullptr;
  if (EFI_ERROR(LocateDevicePath(&EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID, &remaining, &device))) return std::nullopt;
  std::optional<std::u16string> name = FileNameOfPath(remaining);
  if (!name) return std::nullopt;
  void* interface = nullptr;
  if (EFI_ERROR(HandleProtocol(device, &EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID, &interface))) return std::nullopt;
  auto* volume = static_cast<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL*>(interface);
  EFI_FILE_PROTOCOL* root = nullptr;
  *error = volume->OpenVolume(volume, &root);
  if (EFI_ERROR(*error)) return std::vector<UINT8>{};
  EFI_FILE_PROTOCOL* file = nullptr;
  *error = root->Open(root, &file, name->c_str(), EFI_FILE_MODE_READ, 0);
  // The root is closed before the result of Open is checked, so the failing path does not leave it
  // open.
  root->Close(root);
  if (EFI_ERROR(*error)) return std::vector<UINT8>{};
  // EFI_FILE_INFO ends with the file name, so the buffer needs room beyond the fixed part. A
  // 13-character name adds 28 bytes with its terminator, and 512 more allow for a longer name from
  // the file system. If that is still too small, GetInfo's error is returned.
  std::vector<UINT8> info(SIZE_OF_EFI_FILE_INFO + 2 * (name->size() + 1) + 512);
  UINTN info_size = info.size();
  *error = file->GetInfo(file, &EFI_FILE_INFO_ID, &info_size, info.data());
  std::vector<UINT8> bytes;
  if (!EFI_ERROR(*error)) {
    const auto* record = reinterpret_cast<const EFI_FILE_INFO*>(info.data());
    // Directory and size are checked before the buffer is resized, so a huge reported FileSize
    // never becomes an allocation.
    if ((record->Attribute & EFI_FILE_DIRECTORY) != 0) *error = EFI_NOT_FOUND;
    else if (record->FileSize > kLargestImageFile) *error = EFI_LOAD_ERROR;
    else {
      bytes.resize(record->FileSize);
      UINTN size = bytes.size();
      *error = file->Read(file, &size, bytes.data());
      // Read updates size to the bytes it delivered, so a short read shortens the result.
      bytes.resize(size);
    }
  }
  file->Close(file);
  return bytes;
}

ImageRecord* BootServices::Impl::FindImage(EFI_HANDLE handle) const {
  auto found = images.find(handle);
  return found == images.end() ? nullptr : found->second.get();
}

// The core image is the root of the image tree: LoadImage requires a parent that FindImage knows,
// and the first load needs one. It is marked started so StartImage refuses it, while Exit and
// UnloadImage refuse its handle by comparing it with core_image.
EFI_HANDLE BootServices::Impl::CreateCoreImage() {
  auto image = std::make_unique<ImageRecord>();
  image->info.name = "Core";
  image->started = true;
  image->loaded_image.Revision = EFI_LOADED_IMAGE_PROTOCOL_REVISION;
  EFI_HANDLE handle = nullptr;
  InstallProtocolInterface(&handle, &EFI_LOADED_IMAGE_PROTOCOL_GUID, EFI_NATIVE_INTERFACE, &image->loaded_image);
  image->handle = handle;
  images[handle] = std::move(image);
  return handle;
}

// Bytes come from the caller or from the file the path names; a provider turns them into an image,
// the verifier judges it, and the protocols are installed on a new handle. The record is stored
// and the handle handed out after both installs succeed, so a failure before that leaves
// image_handle untouched.
EFI_STATUS BootServices::Impl::LoadImage(BOOLEAN boot_policy, EFI_HANDLE parent, EFI_DEVICE_PATH_PROTOCOL* device_path,
                                         void* source, UINTN source_size, EFI_HANDLE* image_handle) {
  if (image_handle == nullptr || FindImage(parent) == nullptr) return EFI_INVALID_PARAMETER;
  if (device_path == nullptr && source == nullptr) return EFI_NOT_FOUND;
  std::vector<UINT8> file_bytes;
  if (source == nullptr) {
    EFI_STATUS read_error = EFI_SUCCESS;
    std::optional<std::vector<UINT8>> file = ReadImageFile(device_path, &read_error);
    // An error counts when the path did name a file. Without a file on a file system, the
    // providers are still asked with the path alone.
    if (file && EFI_ERROR(read_error)) return read_error;
    if (file) file_bytes = std::move(*file);
  }
  // The request may point into file_bytes, which therefore has to outlive both the providers and
  // the verifier.
  ImageRequest request{device_path, file_bytes.empty() ? source : file_bytes.data(),
                       file_bytes.empty() ? source_size : file_bytes.size(), boot_policy};
  std::optional<LoadedImageInfo> info;
  // Providers are asked in order. Nullopt passes the request on to the next one, while a result
  // without an image ends the search with its error, or with EFI_LOAD_ERROR if it gave no error
  // code.
  for (const ImageProvider& provider : image_providers) {
    std::optional<ImageProviderResult> result = provider(request);
    if (!result) continue;
    if (!result->image) return EFI_ERROR(result->error) ? result->error : EFI_LOAD_ERROR;
    info = std::move(result->image);
    break;
  }
  if (!info) return request.source != nullptr ? EFI_UNSUPPORTED : EFI_NOT_FOUND;
  EFI_STATUS verdict = image_verifier ? image_verifier(request) : EFI_SUCCESS;
  // EFI_SECURITY_VIOLATION is the one error that does not stop the load: the image gets its handle
  // but is marked refused, and StartImage then turns it down. Other errors drop the image, after
  // its provider's on_unload has run.
  if (EFI_ERROR(verdict) && verdict != EFI_SECURITY_VIOLATION) {
    if (info->on_unload) info->on_unload();
    return verdict;
  }

  // The protocol interface installed below is a member of this record. Moving the unique_ptr into
  // the map later leaves the record where it is, so the interface pointer stays valid.
  auto image = std::make_unique<ImageRecord>();
  image->info = std::move(*info);
  EFI_HANDLE device = nullptr;
  if (device_path != nullptr) {
    image->device_path = CopyDevicePath(device_path);
    // The loaded image names the device the file is on and the path on that device.
    EFI_DEVICE_PATH_PROTOCOL* file_path = device_path;
    if (EFI_ERROR(LocateDevicePath(&EFI_DEVICE_PATH_PROTOCOL_GUID, &file_path, &device))) {
      // With no device found, the whole path serves as the file path and DeviceHandle stays null.
      device = nullptr;
      file_path = device_path;
    }
    image->file_path = CopyDevicePath(file_path);
  }
  EFI_LOADED_IMAGE_PROTOCOL& loaded = image->loaded_image;
  loaded.Revision = EFI_LOADED_IMAGE_PROTOCOL_REVISION;
  loaded.ParentHandle = parent;
  loaded.SystemTable = system_table;
  loaded.DeviceHandle = device;
  loaded.FilePath = AsPath(image->file_path);
  loaded.ImageBase = image->info.image_base;
  loaded.ImageSize = image->info.image_size;
  const ImageMemoryTypes types = MemoryTypesOf(image->info.subsystem);
  loaded.ImageCodeType = types.code;
  loaded.ImageDataType = types.data;

  EFI_HANDLE handle = nullptr;
  EFI_STATUS status = InstallProtocolInterface(&handle, &EFI_LOADED_IMAGE_PROTOCOL_GUID, EFI_NATIVE_INTERFACE, &loaded);
  if (!EFI_ERROR(status))
    status = InstallProtocolInterface(&handle, &EFI_LOADED_IMAGE_DEVICE_PATH_PROTOCOL_GUID, EFI_NATIVE_INTERFACE,
                                      AsPath(image->device_path));
  if (EFI_ERROR(status)) {
    // If the second install failed, the first one has to be undone, or the database would keep a
    // pointer into a record about to be destroyed.
    if (handle != nullptr) UninstallProtocolInterface(handle, &EFI_LOADED_IMAGE_PROTOCOL_GUID, &loaded);
    if (image->info.on_unload) image->info.on_unload();
    return status;
  }
  image->handle = handle;
  image->refused = verdict == EFI_SECURITY_VIOLATION;
  // Memory and the load list are updated after the last step that can fail, so the error path
  // above has neither to undo.
  memory.AddImage(loaded.ImageBase, loaded.ImageSize, loaded.ImageCodeType);
  loaded_images.push_back({image->info.name, reinterpret_cast<std::uintptr_t>(loaded.ImageBase), loaded.ImageSize,
                           image->info.pe_file, true});
  images[handle] = std::move(image);
  *image_handle = handle;
  return verdict;
}

namespace {

// Puts back who is calling however an image run ends: return, Exit, or a C++ exception
// the simulator throws through the image (a system reset).
class RunScope {
 public:
  // The frame is pushed here and popped by the destructor, so running is a stack with the
  // innermost image last. Exit relies on that order.
  RunScope(BootServices::Impl& bs, RunningImage* frame)
      : bs_(bs), tag_(bs.caller_tag), return_address_(bs.return_address) {
    bs_.caller_tag = frame->image->info.name;
    bs_.running.push_back(frame);
  }
  ~RunScope() {
    bs_.running.pop_back();
    bs_.caller_tag = std::move(tag_);
    bs_.return_address = return_address_;
  }
  RunScope(const RunScope&) = delete;
  RunScope& operator=(const RunScope&) = delete;

 private:
  BootServices::Impl& bs_;
  std::string tag_;
  const void* return_address_;
};

}  // namespace

// Marking the image started before it runs keeps it from being started again, even from inside
// itself. If the run ends in an exception, the steps after RunImage are skipped and the image
// stays loaded.
EFI_STATUS BootServices::Impl::StartImage(EFI_HANDLE image_handle, UINTN* exit_data_size, CHAR16** exit_data) {
  ImageRecord* image = FindImage(image_handle);
  if (image == nullptr || image->started || image->info.entry == nullptr) return EFI_INVALID_PARAMETER;
  if (image->refused) return EFI_SECURITY_VIOLATION;
  image->started = true;

  RunningImage frame;
  frame.image = image;
  RunImage(frame, image_handle);
  HandOverExitData(frame, exit_data_size, exit_data);
  // Applications always leave memory; drivers only when they fail.
  if (image->info.subsystem == IMAGE_SUBSYSTEM_EFI_APPLICATION || EFI_ERROR(frame.exit_status)) UnloadAndClose(image);
  return frame.exit_status;
}

// The entry point runs in a context of its own (image_context.h), so Exit from anywhere
// inside the image comes back here with nothing unwound. A reset or fault inside leaves
// through the image call as an exception, rethrown here.
void BootServices::Impl::RunImage(RunningImage& frame, EFI_HANDLE image_handle) {
  const EFI_TPL saved_tpl = events.Current();
  RunScope scope(*this, &frame);
  const std::size_t image_calls = ImageCallDepth();
  EFI_IMAGE_ENTRY_POINT entry = frame.image->info.entry;
  EFI_SYSTEM_TABLE* table = system_table;
  ImageContext context([&] { return CallIntoImage([&] { return entry(image_handle, table); }); });
  frame.context = &context;
  frame.exit_status = context.Run();
  // An entry point that returned normally needs no repair. After Exit, the frames in between never
  // finished, so the TPL and the image call depth are put back to their values from before the
  // start.
  if (!frame.exited) return;
  if (events.Current() > saved_tpl) events.Restore(saved_tpl);
  else events.ResetTpl(saved_tpl);
  TrimImageCalls(image_calls);  // the image's own marks stay on the stack it left
}

// Exit data is handed over when the caller gave both pointers; otherwise nobody could free it, so
// it is freed here. IsPool guards that, since the image chooses the pointer it passes to Exit.
void BootServices::Impl::HandOverExitData(RunningImage& frame, UINTN* exit_data_size, CHAR16** exit_data) {
  if (exit_data_size != nullptr && exit_data != nullptr) {
    *exit_data_size = frame.exit_data_size;
    *exit_data = frame.exit_data;
  } else if (frame.exit_data != nullptr && memory.IsPool(frame.exit_data)) {
    memory.FreePool(frame.exit_data);
  }
}

// An image not yet started is simply unloaded. A started one must be the innermost running image,
// because Leave abandons the current stack and would otherwise skip the images nested above it.
EFI_STATUS BootServices::Impl::Exit(EFI_HANDLE image_handle, EFI_STATUS status, UINTN exit_data_size,
                                    CHAR16* exit_data) {
  ImageRecord* image = FindImage(image_handle);
  if (image == nullptr || image_handle == core_image) return EFI_INVALID_PARAMETER;
  if (!image->started) {
    UnloadAndClose(image);
    return EFI_SUCCESS;
  }
  if (running.empty() || running.back()->image != image) return EFI_INVALID_PARAMETER;
  RunningImage* frame = running.back();
  frame->exited = true;
  // Exit data goes with any status but EFI_SUCCESS (an error or a warning).
  if (status != EFI_SUCCESS) {
    frame->exit_data_size = exit_data_size;
    frame->exit_data = exit_data;
  }
  // Leave does not return. Whatever StartImage needs must be in the frame by now; the status
  // itself travels through the context and comes out of Run.
  frame->context->Leave(status);
}

EFI_STATUS BootServices::Impl::UnloadImage(EFI_HANDLE image_handle) {
  ImageRecord* image = FindImage(image_handle);
  if (image == nullptr || image_handle == core_image) return EFI_INVALID_PARAMETER;
  // The whole stack is searched, not just its top: an image that started another one still has
  // frames to come back to.
  if (std::any_of(running.begin(), running.end(), [image](const RunningImage* frame) { return frame->image == image; }))
    return EFI_INVALID_PARAMETER;
  if (image->started) {
    if (image->loaded_image.Unload == nullptr) return EFI_UNSUPPORTED;
    auto unload = image->loaded_image.Unload;
    EFI_STATUS status = CallIntoImage([&] { return unload(image_handle); });
    // An error from the image's own unload handler is a refusal, and the image stays loaded.
    if (EFI_ERROR(status)) return status;
  }
  UnloadAndClose(image);
  return EFI_SUCCESS;
}

// The order matters: records that refer to the handle or the image's memory are cleared while the
// image record still exists. The handle itself survives if other interfaces remain on it.
void BootServices::Impl::UnloadAndClose(ImageRecord* image) {
  EFI_HANDLE handle = image->handle;
  // Whatever the image still has open is closed for it.
  for (HandleRecord* record : db.Handles())
    for (auto& entry : record->interfaces)
      std::erase_if(entry->opens, [handle](const OpenRecord& open) { return open.agent == handle; });
  if (HandleRecord* record = db.Lookup(handle)) {
    for (const EFI_GUID* guid : {&EFI_LOADED_IMAGE_PROTOCOL_GUID, &EFI_LOADED_IMAGE_DEVICE_PATH_PROTOCOL_GUID})
      if (InterfaceRecord* entry = db.Find(record, *guid)) db.Remove(entry);
    db.DeleteIfEmpty(record);
  }
  memory.RemoveImage(image->loaded_image.ImageBase, image->loaded_image.ImageSize, image->loaded_image.ImageCodeType);
  for (auto& record : loaded_images)
    if (record.base == reinterpret_cast<std::uintptr_t>(image->loaded_image.ImageBase)) record.loaded = false;
  // Erasing the map entry destroys the record and the callback in it, so the callback is moved out
  // first and called once the image is gone from the tables.
  std::function<void()> on_unload = std::move(image->info.on_unload);
  images.erase(handle);
  if (on_unload) on_unload();
}

}  // namespace sim
