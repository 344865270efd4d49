// Device kind "firmware-volume": a firmware volume as the DXE core publishes it, a handle
// with the volume's device path Fv(name) and EFI_FIRMWARE_VOLUME2_PROTOCOL over the files
// listed, read by file GUID.
//
//   { "kind": "firmware-volume", "name": "fv-main", "guid": "a881d567-6cb0-4eee-8435-2e72d33e45b5",
//     "files": [ { "guid": "7c04a583-9e3e-4f1c-ad65-e05268d0b4d1", "type": "application",
//                  "data": { "file": "shell.efi" } } ] }
//
// "type" is a file type name (raw, freeform, driver, application, ...) or its number
// (default application). ReadFile follows the PI rules: a null Buffer asks for size, type
// and attributes only; a null *Buffer makes the volume allocate a pool buffer that the
// caller frees; a caller buffer that is too small is filled as far as it goes and the
// answer is EFI_WARN_BUFFER_TOO_SMALL with the whole size in *BufferSize. The files are
// raw (their "data" is the whole file), so ReadSection finds no section in them. The
// volume is read-only: attributes cannot change and WriteFile is refused. GetNextFile
// walks the files in the order listed.
#include <cstring>

#include "sim/boot_services/boot_services.h"
#include "sim/machine/config_node.h"
#include "sim/platform/device.h"
#include "sim/platform/platform.h"
#include "sim/protocols/device_path_bytes.h"
#include "sim/protocols/firmware_pool.h"
#include "uefi/device_path_nodes.h"
#include "uefi/protocols/firmware_volume2.h"

namespace sim {
namespace {

// File types of the PI firmware file system.
struct FileTypeName {
  const char* name;
  EFI_FV_FILETYPE type;
};
constexpr FileTypeName kFileTypes[] = {
    {"raw", 0x01},         {"freeform", 0x02}, {"sec", 0x03},          {"pei_core", 0x04},
    {"dxe_core", 0x05},    {"peim", 0x06},     {"driver", 0x07},       {"combined", 0x08},
    {"application", 0x09}, {"smm", 0x0A},      {"volume_image", 0x0B}, {"smm_core", 0x0D},
};
constexpr EFI_FV_FILETYPE kAllFileTypes = 0x00;

// Volume attributes of a readable, locked, memory-mapped volume: read enabled and
// status, lock status, memory mapped, 8-byte alignment.
constexpr EFI_FV_ATTRIBUTES kVolumeAttributes = 0x2 | 0x4 | 0x200 | 0x800 | (3ull << 16);
// File attributes: memory mapped, fixed, 8-byte alignment.
constexpr EFI_FV_FILE_ATTRIBUTES kFileAttributes = 0x100 | 0x200 | 3;

struct FvFile {
  EFI_GUID guid;
  EFI_FV_FILETYPE type;
  std::vector<std::uint8_t> data;
};

class FirmwareVolumeDevice;

struct Fv2Instance {
  EFI_FIRMWARE_VOLUME2_PROTOCOL protocol;
  FirmwareVolumeDevice* owner;
};

class FirmwareVolumeDevice : public Device {
 public:
  FirmwareVolumeDevice(std::string name, EFI_GUID guid, std::vector<FvFile> files)
      : Device("firmware-volume", std::move(name)), guid_(guid), files_(std::move(files)) {
    instance_.owner = this;
    EFI_FIRMWARE_VOLUME2_PROTOCOL& fv = instance_.protocol;
    fv.GetVolumeAttributes = GetVolumeAttributes;
    fv.SetVolumeAttributes = SetVolumeAttributes;
    fv.ReadFile = ReadFile;
    fv.ReadSection = ReadSection;
    fv.WriteFile = WriteFile;
    fv.GetNextFile = GetNextFile;
    fv.KeySize = sizeof(UINTN);
    fv.GetInfo = GetInfo;
    fv.SetInfo = SetInfo;
  }

  void Install(Platform& platform) override {
    std::vector<std::uint8_t> fields;
    PutGuid(fields, guid_);
    path_ = AppendNode(EndNode(), MakeNode(MEDIA_DEVICE_PATH, MEDIA_PIWG_FW_VOL_DP, fields));
    BootServices& boot = platform.Boot();
    if (EFI_ERROR(boot.InstallProtocol(&handle_, EFI_DEVICE_PATH_PROTOCOL_GUID, path_.data())) ||
        EFI_ERROR(boot.InstallProtocol(&handle_, EFI_FIRMWARE_VOLUME2_PROTOCOL_GUID, &instance_.protocol)))
      throw std::invalid_argument("the firmware volume could not be installed");
  }

  void Report(nlohmann::json& section) const override {
    section["guid"] = FormatGuid(guid_);
    section["files"] = files_.size();
    section["reads"] = reads_;
  }

 private:
  static FirmwareVolumeDevice* Of(const EFI_FIRMWARE_VOLUME2_PROTOCOL* This, const char* member) {
    if (Platform* platform = Platform::Active()) platform->Stats().Count(std::string("FirmwareVolume2.") + member);
    return This == nullptr ? nullptr : reinterpret_cast<const Fv2Instance*>(This)->owner;
  }

  const FvFile* Find(const EFI_GUID* guid) const {
    if (guid == nullptr) return nullptr;
    for (const FvFile& file : files_)
      if (std::memcmp(&file.guid, guid, sizeof(EFI_GUID)) == 0) return &file;
    return nullptr;
  }

  static EFI_STATUS EFIAPI GetVolumeAttributes(const EFI_FIRMWARE_VOLUME2_PROTOCOL* This,
                                               EFI_FV_ATTRIBUTES* FvAttributes) {
    if (Of(This, "GetVolumeAttributes") == nullptr || FvAttributes == nullptr) return EFI_INVALID_PARAMETER;
    *FvAttributes = kVolumeAttributes;
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI SetVolumeAttributes(const EFI_FIRMWARE_VOLUME2_PROTOCOL* This,
                                               EFI_FV_ATTRIBUTES* FvAttributes) {
    if (Of(This, "SetVolumeAttributes") == nullptr || FvAttributes == nullptr) return EFI_INVALID_PARAMETER;
    *FvAttributes = kVolumeAttributes;
    return EFI_ACCESS_DENIED;  // the volume is locked
  }

  static EFI_STATUS EFIAPI ReadFile(const EFI_FIRMWARE_VOLUME2_PROTOCOL* This, const EFI_GUID* NameGuid, void** Buffer,
                                    UINTN* BufferSize, EFI_FV_FILETYPE* FoundType,
                                    EFI_FV_FILE_ATTRIBUTES* FileAttributes, UINT32* AuthenticationStatus) {
    FirmwareVolumeDevice* volume = Of(This, "ReadFile");
    if (volume == nullptr || NameGuid == nullptr || BufferSize == nullptr || FoundType == nullptr ||
        FileAttributes == nullptr || AuthenticationStatus == nullptr)
      return EFI_INVALID_PARAMETER;
    const FvFile* file = volume->Find(NameGuid);
    ++volume->reads_;
    if (file == nullptr) return EFI_NOT_FOUND;
    *FoundType = file->type;
    *FileAttributes = kFileAttributes;
    *AuthenticationStatus = 0;
    const UINTN size = file->data.size();
    if (Buffer == nullptr) {
      *BufferSize = size;
      return EFI_SUCCESS;
    }
    if (*Buffer == nullptr) {
      void* copy = AllocateFirmwarePool(size == 0 ? 1 : size, file->data.data());
      if (copy == nullptr) return EFI_OUT_OF_RESOURCES;
      *Buffer = copy;
      *BufferSize = size;
      return EFI_SUCCESS;
    }
    const UINTN fits = std::min<UINTN>(*BufferSize, size);
    if (fits != 0) std::memcpy(*Buffer, file->data.data(), fits);
    *BufferSize = size;
    return fits < size ? EFI_WARN_BUFFER_TOO_SMALL : EFI_SUCCESS;
  }

  static EFI_STATUS EFIAPI ReadSection(const EFI_FIRMWARE_VOLUME2_PROTOCOL* This, const EFI_GUID* NameGuid,
                                       EFI_SECTION_TYPE, UINTN, void** Buffer, UINTN* BufferSize,
                                       UINT32* AuthenticationStatus) {
    FirmwareVolumeDevice* volume = Of(This, "ReadSection");
    if (volume == nullptr || NameGuid == nullptr || Buffer == nullptr || BufferSize == nullptr ||
        AuthenticationStatus == nullptr)
      return EFI_INVALID_PARAMETER;
    return EFI_NOT_FOUND;  // raw files carry no sections
  }

  static EFI_STATUS EFIAPI WriteFile(const EFI_FIRMWARE_VOLUME2_PROTOCOL* This, UINT32, EFI_FV_WRITE_POLICY, void*) {
    return Of(This, "WriteFile") == nullptr ? EFI_INVALID_PARAMETER : EFI_WRITE_PROTECTED;
  }

  // The key holds the index of the next file to look at.
  static EFI_STATUS EFIAPI GetNextFile(const EFI_FIRMWARE_VOLUME2_PROTOCOL* This, void* Key, EFI_FV_FILETYPE* FileType,
                                       EFI_GUID* NameGuid, EFI_FV_FILE_ATTRIBUTES* Attributes, UINTN* Size) {
    FirmwareVolumeDevice* volume = Of(This, "GetNextFile");
    if (volume == nullptr || Key == nullptr || FileType == nullptr || NameGuid == nullptr || Attributes == nullptr ||
        Size == nullptr)
      return EFI_INVALID_PARAMETER;
    UINTN index;
    std::memcpy(&index, Key, sizeof index);
    for (; index < volume->files_.size(); ++index) {
      const FvFile& file = volume->files_[index];
      if (*FileType != kAllFileTypes && *FileType != file.type) continue;
      *FileType = file.type;
      std::memcpy(NameGuid, &file.guid, sizeof(EFI_GUID));
      *Attributes = kFileAttributes;
      *Size = file.data.size();
      ++index;
      std::memcpy(Key, &index, sizeof index);
      return EFI_SUCCESS;
    }
    std::memcpy(Key, &index, sizeof index);
    return EFI_NOT_FOUND;
  }

  static EFI_STATUS EFIAPI GetInfo(const EFI_FIRMWARE_VOLUME2_PROTOCOL* This, const EFI_GUID*, UINTN*, void*) {
    return Of(This, "GetInfo") == nullptr ? EFI_INVALID_PARAMETER : EFI_UNSUPPORTED;
  }
  static EFI_STATUS EFIAPI SetInfo(const EFI_FIRMWARE_VOLUME2_PROTOCOL* This, const EFI_GUID*, UINTN, const void*) {
    return Of(This, "SetInfo") == nullptr ? EFI_INVALID_PARAMETER : EFI_WRITE_PROTECTED;
  }

  EFI_GUID guid_;
  std::vector<FvFile> files_;
  Fv2Instance instance_{};
  PathBytes path_;
  EFI_HANDLE handle_ = nullptr;
  std::uint64_t reads_ = 0;
};

EFI_FV_FILETYPE ReadFileType(const ConfigNode& node) {
  if (node.Json().is_string()) {
    const std::string text = node.String();
    for (const FileTypeName& named : kFileTypes)
      if (text == named.name) return named.type;
  }
  return static_cast<EFI_FV_FILETYPE>(node.Unsigned(0xFF));
}

std::unique_ptr<Device> Make(const ConfigNode& config, const std::string& name) {
  config.AllowOnly({"kind", "name", "guid", "files"});
  std::vector<FvFile> files;
  if (auto list = config.Get("files")) {
    for (const ConfigNode& item : list->Items()) {
      item.AllowOnly({"guid", "type", "data"});
      FvFile file;
      file.guid = item["guid"].Guid();
      for (const FvFile& earlier : files)
        if (std::memcmp(&earlier.guid, &file.guid, sizeof(EFI_GUID)) == 0)
          item["guid"].Fail("a file of this volume has that name already");
      file.type = item.Get("type") ? ReadFileType(item["type"]) : 0x09;
      file.data = item["data"].Bytes();
      files.push_back(std::move(file));
    }
  }
  return std::make_unique<FirmwareVolumeDevice>(name, config["guid"].Guid(), std::move(files));
}
REGISTER_DEVICE_KIND("firmware-volume", Make);

}  // namespace
}  // namespace sim
