// Device kind "boot-manager-services": the platform boot manager's services. Its option
// list holds the machine's options (their marker bytes are what the driver sets);
// images are loaded and started through the platform's boot services; option records
// are built from Boot#### variables.
//
//   { "kind": "boot-manager-services",
//     "current_option": 1,                       // option being booted; absent: none
//     "options": [ { "device_path": [ ... ] } ] }  // the boot manager's option list
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <vector>

#include "sim/platform/device.h"
#include "uefi/protocols/boot_manager_services.h"

namespace sim {

class BootManagerServicesDevice : public Device {
 public:
  BootManagerServicesDevice(std::string name, std::optional<UINT16> current,
                            std::vector<std::vector<std::uint8_t>> option_paths);
  ~BootManagerServicesDevice() override;

  void Install(Platform& platform) override;
  void Report(nlohmann::json& section) const override;

  // The marker byte of each option of the list, in list order.
  std::vector<bool> Marked() const;
  BootManagerServicesProtocol* Protocol() { return &protocol_; }
  // The option number of a record that OptionFromVariable handed out and that is not yet
  // released; nullopt for anything else.
  std::optional<UINT16> RecordOptionNumber(const void* record) const;

 private:
  struct Option {
    BootManagerOptionEntry entry;
    std::vector<std::uint8_t> path;
  };
  struct Record {
    std::uint8_t bytes[64];
  };
  static BootManagerServicesDevice* Active(const char* member);
  static EFI_STATUS EFIAPI GetOptionList(BootManagerServicesProtocol* This, ListEntry** OptionList);
  static EFI_STATUS EFIAPI LoadImage(BootManagerServicesProtocol* This, BOOLEAN BootPolicy, void* SourceBuffer,
                                     UINTN SourceSize, UINTN Flags, EFI_DEVICE_PATH_PROTOCOL* DevicePath,
                                     const CHAR16* FileName, void* Reserved, UINTN ReservedSize,
                                     EFI_HANDLE* ImageHandle);
  static EFI_STATUS EFIAPI Release(BootManagerServicesProtocol* This, void* RecordOrImage);
  static EFI_STATUS EFIAPI OptionFromVariable(BootManagerServicesProtocol* This, const CHAR16* VariableName,
                                              const EFI_GUID* VendorGuid, void** Record);
  static EFI_STATUS EFIAPI StartImage(BootManagerServicesProtocol* This, EFI_HANDLE ImageHandle, UINTN* ExitDataSize,
                                      CHAR16** ExitData);

  BootManagerServicesProtocol protocol_{};
  Platform* platform_ = nullptr;
  Record current_record_{};
  std::list<Option> options_;  // stable addresses for the links
  ListEntry head_{};
  std::vector<std::unique_ptr<Record>> records_;
  nlohmann::json calls_ = nlohmann::json::array();
};

}  // namespace sim
