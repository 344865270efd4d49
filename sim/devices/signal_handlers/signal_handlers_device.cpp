// Device kind "signal-handlers": handlers that other platform drivers register on the
// shared signal point registry, scripted from the machine description. Each records every
// raise it sees (context size and status, the option a removal decision is about) and,
// when it has an answer, changes the context as a platform driver would: a status, the
// keep byte of the boot option removal decision, the stop bit.
//
//   { "kind": "signal-handlers",
//     "handlers": [
//       { "signal": "option-removal", "priority": 8,
//         "answer": { "status": 2, "keep": 1 }, "options": [ 1 ] },
//       { "signal": "enumeration-start" },
//       { "signal": "16bb17c5-5757-46fc-a3ef-db00bdc0abb1", "priority": 16 } ] }
//
// "signal" is a GUID or one of the names setup-forms, option-removal, boot-failure,
// enumeration-start, enumeration-end. "priority" (default 8) picks the handler list.
// "answer" members: "status" (the context's 32-bit status), "keep" (0 or 1, the byte at
// context offset 16 of the removal decision), "stop" (true sets the stop bit). With
// "options" the answer is given only for removal decisions about those option numbers;
// other raises are recorded only. The registry is created here when no driver has
// published it yet, as the first platform driver that needs it does.
#include <algorithm>
#include <cstring>
#include <optional>

#include "sim/boot_services/boot_services.h"
#include "sim/devices/boot_manager_services/boot_manager_services_device.h"
#include "sim/machine/config_node.h"
#include "sim/platform/device.h"
#include "sim/platform/platform.h"
#include "sim/signal_points/registry.h"

namespace sim {
namespace {

// The removal decision's context: size, status, option record pointer, keep byte.
constexpr std::size_t kRemovalRecordOffset = 8;
constexpr std::size_t kRemovalKeepOffset = 16;
constexpr std::size_t kRemovalContextSize = 24;
// Payload bytes shown per raise; a context is never read beyond its own size or this.
constexpr std::size_t kShownContextBytes = 32;

struct NamedSignal {
  const char* name;
  const EFI_GUID* guid;
};
constexpr NamedSignal kNamedSignals[] = {
    {"setup-forms", &kSetupFormsSignal},         {"option-removal", &kBootOptionRemovalSignal},
    {"boot-failure", &kBootFailureSignal},       {"enumeration-start", &kEnumerationStartSignal},
    {"enumeration-end", &kEnumerationEndSignal},
};

std::string SignalName(const EFI_GUID& guid) {
  for (const NamedSignal& named : kNamedSignals)
    if (std::memcmp(named.guid, &guid, sizeof guid) == 0) return named.name;
  return FormatGuid(guid);
}

struct Answer {
  std::optional<UINT32> status;
  std::optional<UINT8> keep;
  bool stop = false;
};

struct ScriptedHandler {
  EFI_GUID signal;
  UINT32 priority = 8;
  std::optional<Answer> answer;
  std::vector<UINT16> options;  // empty: every raise
  SignalPointHandler* record = nullptr;
};

class SignalHandlersDevice : public Device {
 public:
  SignalHandlersDevice(std::string name, std::vector<ScriptedHandler> handlers)
      : Device("signal-handlers", std::move(name)), handlers_(std::move(handlers)) {}

  void Install(Platform& platform) override {
    platform_ = &platform;
    SignalPointRegistry registry(platform);
    for (ScriptedHandler& handler : handlers_) {
      handler.record = registry.Register(handler.signal, handler.priority, Handle);
      if (handler.record == nullptr) throw std::invalid_argument("a signal point handler could not be registered");
    }
  }

  void Report(nlohmann::json& section) const override { section["raises"] = raises_; }

 private:
  static EFI_STATUS EFIAPI Handle(EFI_EVENT, SignalPointHandler* record) {
    Platform* platform = Platform::Active();
    if (platform == nullptr) return EFI_SUCCESS;
    for (const auto& device : platform->Devices()) {
      auto* handlers = dynamic_cast<SignalHandlersDevice*>(device.get());
      if (handlers == nullptr) continue;
      for (std::size_t i = 0; i < handlers->handlers_.size(); ++i)
        if (handlers->handlers_[i].record == record) handlers->Run(i);
    }
    return EFI_SUCCESS;
  }

  void Run(std::size_t index) {
    ScriptedHandler& handler = handlers_[index];
    platform_->Stats().Count("SignalHandlers.Run");
    SignalPointRegistry registry(*platform_);
    SignalPointHeader* header = registry.Find(handler.signal);
    SignalPointContext* context = header == nullptr ? nullptr : header->Context;
    nlohmann::json raise = {{"signal", SignalName(handler.signal)}, {"handler", index}};
    if (context == nullptr) {
      raise["context"] = nullptr;
      raises_.push_back(std::move(raise));
      return;
    }
    const UINT32 size = context->Size;
    auto* bytes = reinterpret_cast<std::uint8_t*>(context);
    raise["context_size"] = size;
    raise["status"] = context->Status;
    raise["context"] = HexString(bytes, std::min<std::size_t>(size, kShownContextBytes));

    std::optional<UINT16> option;
    const bool removal =
        std::memcmp(&handler.signal, &kBootOptionRemovalSignal, sizeof(EFI_GUID)) == 0 && size >= kRemovalContextSize;
    if (removal) {
      void* record;
      std::memcpy(&record, bytes + kRemovalRecordOffset, sizeof record);
      if (auto* manager = platform_->FirstDevice<BootManagerServicesDevice>())
        option = manager->RecordOptionNumber(record);
      if (option) raise["option"] = *option;
      raise["keep"] = bytes[kRemovalKeepOffset];
    }

    const bool wanted = handler.options.empty() || (option && std::find(handler.options.begin(), handler.options.end(),
                                                                        *option) != handler.options.end());
    if (handler.answer && wanted) {
      const Answer& answer = *handler.answer;
      if (answer.keep && removal) bytes[kRemovalKeepOffset] = *answer.keep;
      if (answer.status) context->Status = *answer.status;
      if (answer.stop) context->Status |= kSignalPointStopDispatch;
      raise["answered"] = {{"status", context->Status}};
      if (answer.keep && removal) raise["answered"]["keep"] = *answer.keep;
    }
    raises_.push_back(std::move(raise));
  }

  Platform* platform_ = nullptr;
  std::vector<ScriptedHandler> handlers_;
  nlohmann::json raises_ = nlohmann::json::array();
};

EFI_GUID ReadSignal(const ConfigNode& node) {
  const std::string text = node.String();
  for (const NamedSignal& named : kNamedSignals)
    if (text == named.name) return *named.guid;
  if (auto guid = ParseGuid(text)) return *guid;
  node.Fail(
      "expected a GUID or one of setup-forms, option-removal, boot-failure, enumeration-start, "
      "enumeration-end");
}

std::unique_ptr<Device> Make(const ConfigNode& config, const std::string& name) {
  config.AllowOnly({"kind", "name", "handlers"});
  std::vector<ScriptedHandler> handlers;
  for (const ConfigNode& item : config["handlers"].Items()) {
    item.AllowOnly({"signal", "priority", "answer", "options"});
    ScriptedHandler handler;
    handler.signal = ReadSignal(item["signal"]);
    handler.priority = static_cast<UINT32>(item.UnsignedOr("priority", 8, UINT32_MAX));
    if (auto answer = item.Get("answer")) {
      answer->AllowOnly({"status", "keep", "stop"});
      Answer scripted;
      if (auto status = answer->Get("status")) scripted.status = static_cast<UINT32>(status->Unsigned(UINT32_MAX));
      if (auto keep = answer->Get("keep")) scripted.keep = static_cast<UINT8>(keep->Unsigned(1));
      scripted.stop = answer->BoolOr("stop", false);
      handler.answer = scripted;
    }
    if (auto options = item.Get("options"))
      for (const ConfigNode& option : options->Items())
        handler.options.push_back(static_cast<UINT16>(option.Unsigned(0xFFFF)));
    handlers.push_back(std::move(handler));
  }
  return std::make_unique<SignalHandlersDevice>(name, std::move(handlers));
}
REGISTER_DEVICE_KIND("signal-handlers", Make);

}  // namespace
}  // namespace sim
