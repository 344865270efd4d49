// Device kind "image-security": the platform's image verification. Images whose file
// name (the last file path node of the path they are loaded from, without regard to
// case) is listed are refused as unsigned: LoadImage gives EFI_SECURITY_VIOLATION with
// an image handle and StartImage refuses them, as the UEFI specification has it for an
// image the platform's policy does not let start. Every verdict is recorded.
//
//   { "kind": "image-security", "name": "secure-boot", "refuse": ["unsigned.efi"] }
#include <algorithm>
#include <cctype>
#include <vector>

#include "sim/boot_services/boot_services.h"
#include "sim/pe/pe_image_provider.h"
#include "sim/platform/device.h"
#include "sim/platform/platform.h"

namespace sim {
namespace {

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

class ImageSecurityDevice : public Device {
 public:
  ImageSecurityDevice(std::string name, std::vector<std::string> refused)
      : Device("image-security", std::move(name)), refused_(std::move(refused)) {}

  void Install(Platform& platform) override {
    platform.Boot().SetImageVerifier([this](const ImageRequest& request) {
      const std::string file =
          request.device_path != nullptr ? PeImageNameFromPath(request.device_path) : std::string("pe-image");
      const bool refuse = std::find(refused_.begin(), refused_.end(), Lower(file)) != refused_.end();
      verdicts_.push_back({{"file", file}, {"verdict", refuse ? "refused" : "allowed"}});
      return refuse ? EFI_SECURITY_VIOLATION : EFI_SUCCESS;
    });
  }
  void Report(nlohmann::json& section) const override { section["verdicts"] = verdicts_; }

 private:
  std::vector<std::string> refused_;
  nlohmann::json verdicts_ = nlohmann::json::array();
};

std::unique_ptr<Device> Make(const ConfigNode& config, const std::string& name) {
  config.AllowOnly({"kind", "name", "refuse"});
  std::vector<std::string> refused;
  if (auto list = config.Get("refuse"))
    for (const ConfigNode& item : list->Items()) refused.push_back(Lower(item.String()));
  return std::make_unique<ImageSecurityDevice>(name, std::move(refused));
}
REGISTER_DEVICE_KIND("image-security", Make);

}  // namespace
}  // namespace sim
