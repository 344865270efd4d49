// Device kind "dialog-service": the platform's dialog service (DialogDisplayProtocol)
// and the service that fills a dialog's property list (DialogPropertyProtocol). It
// records what each dialog was asked to show (type, body, the title, style and
// information properties), draws it on the console as a framed box (the title on its
// frame, the body, then the information text and the support address, each wrapped),
// waits for Enter or Esc (or for the keys to run out) and answers with the configured
// result. The record says which key closed it ("closed_by": "enter", "esc" or
// "no key").
//
//   { "kind": "dialog-service", "name": "dialogs",
//     "display": true,        // publish DialogDisplayProtocol (default true)
//     "properties": true,     // publish DialogPropertyProtocol (default true)
//     "result": 0 }           // the result word every dialog answers
#pragma once

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/platform/device.h"
#include "uefi/protocols/dialog.h"

namespace sim {

class DialogServiceDevice : public Device {
 public:
  DialogServiceDevice(std::string name, bool display, bool properties, UINTN result);

  void Install(Platform& platform) override;
  void Report(nlohmann::json& section) const override;

  // One record per dialog shown, in order: type, security_violation, body, and the
  // properties set on its list (title, styles, information, support_address).
  const nlohmann::json& Dialogs() const { return dialogs_; }
  // Property lists set up and not released.
  std::size_t OpenLists() const { return lists_.size(); }

 private:
  static DialogServiceDevice* Active(const char* member);
  static EFI_STATUS EFIAPI Show(UINTN Type, UINTN SecurityViolation, UINTN Reserved, void* PropertyList, UINTN* Result,
                                const CHAR16* Body);
  static EFI_STATUS EFIAPI SetProperty(void* PropertyList, UINTN Id, const void* Data, UINTN Size);
  static EFI_STATUS EFIAPI ReleaseList(void* PropertyList);
  // Draws the dialog and waits for the key that closes it; returns how it was closed.
  static std::string Present(Platform& platform, const nlohmann::json& dialog);

  bool display_;
  bool properties_;
  UINTN result_;
  DialogDisplayProtocol display_protocol_{};
  DialogPropertyProtocol property_protocol_{};
  std::map<const void*, nlohmann::json> lists_;
  nlohmann::json dialogs_ = nlohmann::json::array();
  nlohmann::json problems_ = nlohmann::json::array();
};

}  // namespace sim
