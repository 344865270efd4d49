// Device kind "explorer-screen": the platform's component that owns the screen around
// the file explorer (ExplorerScreenProtocol). It keeps a state record and records every
// call the explorer makes.
//
//   { "kind": "explorer-screen", "name": "explorer-screen",
//     "keep_screen": 0 }    // byte 8 of the state record: not 0 asks the explorer to let
//                           // the screen go before a file is started
#pragma once

#include <nlohmann/json.hpp>

#include "sim/platform/device.h"
#include "uefi/protocols/explorer_screen.h"

namespace sim {

class ExplorerScreenDevice : public Device {
 public:
  ExplorerScreenDevice(std::string name, UINT8 keep_screen);

  void Install(Platform& platform) override;
  void Report(nlohmann::json& section) const override;

  // "Show", "Hide", "SetWindow 720x475", "Release", "SetState", "GetState", in order.
  const nlohmann::json& Calls() const { return calls_; }
  const ExplorerScreenState& State() const { return state_; }

 private:
  static ExplorerScreenDevice* Active(ExplorerScreenProtocol* This, const std::string& call);
  static EFI_STATUS EFIAPI Show(ExplorerScreenProtocol* This);
  static EFI_STATUS EFIAPI Hide(ExplorerScreenProtocol* This);
  static EFI_STATUS EFIAPI SetWindow(ExplorerScreenProtocol* This, UINTN Width, UINTN Height);
  static EFI_STATUS EFIAPI Release(ExplorerScreenProtocol* This);
  static EFI_STATUS EFIAPI SetState(ExplorerScreenProtocol* This, const ExplorerScreenState* State);
  static EFI_STATUS EFIAPI GetState(ExplorerScreenProtocol* This, ExplorerScreenState* State);

  ExplorerScreenProtocol protocol_{};
  ExplorerScreenState state_{};
  nlohmann::json calls_ = nlohmann::json::array();
};

}  // namespace sim
