/*
 * Turns a configured list of resolutions into a display that images drive through graphics output
 * or UGA draw calls. A call enters a static function of GraphicsCalls, which finds the device from
 * This, counts the call and passes it to a private method or answers from the frame buffer.
 * ApplyMode is the one place where the mode number, the screen size and the published mode records
 * change, which keeps them in step. An observer can be told just before a mode change wipes the
 * picture and just after a read of the whole screen. Install must run before images call in, since
 * it supplies the platform used for counting and pool memory.
 */
#include "sim/devices/graphics/graphics_device.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "sim/boot_services/boot_services.h"
#include "sim/platform/platform.h"
#include "uefi/protocols/graphics_output.h"

namespace sim {

// The protocol records handed to images; each starts with the protocol so that the
// This pointer leads back to the device.
struct GraphicsDevice::Interfaces {
  struct Gop {
    EFI_GRAPHICS_OUTPUT_PROTOCOL protocol;
    GraphicsDevice* device;
  } gop;
  struct Uga {
    EFI_UGA_DRAW_PROTOCOL protocol;
    GraphicsDevice* device;
  } uga;
  // The graphics output protocol points to mode, and mode.Info points to info, so images read
  // these records directly and see a change as soon as ApplyMode writes it.
  EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE mode;
  EFI_GRAPHICS_OUTPUT_MODE_INFORMATION info;
};

struct GraphicsCalls {
  static GraphicsDevice* FromGop(EFI_GRAPHICS_OUTPUT_PROTOCOL* This) {
    return This == nullptr ? nullptr : reinterpret_cast<GraphicsDevice::Interfaces::Gop*>(This)->device;
  }
  static GraphicsDevice* FromUga(EFI_UGA_DRAW_PROTOCOL* This) {
    return This == nullptr ? nullptr : reinterpret_cast<GraphicsDevice::Interfaces::Uga*>(This)->device;
  }

  static EFI_STATUS EFIAPI QueryMode(EFI_GRAPHICS_OUTPUT_PROTOCOL* This, UINT32 ModeNumber, UINTN* SizeOfInfo,
                                     EFI_GRAPHICS_OUTPUT_MODE_INFORMATION** Info) {
    GraphicsDevice* device = FromGop(This);
    if (device == nullptr) return EFI_INVALID_PARAMETER;
    device->Count("GraphicsOutput.QueryMode");
    return device->QueryMode(ModeNumber, SizeOfInfo, Info);
  }
  static EFI_STATUS EFIAPI SetMode(EFI_GRAPHICS_OUTPUT_PROTOCOL* This, UINT32 ModeNumber) {
    GraphicsDevice* device = FromGop(This);
    if (device == nullptr) return EFI_INVALID_PARAMETER;
    device->Count("GraphicsOutput.SetMode");
    return device->SetMode(ModeNumber);
  }
  static EFI_STATUS EFIAPI Blt(EFI_GRAPHICS_OUTPUT_PROTOCOL* This, EFI_GRAPHICS_OUTPUT_BLT_PIXEL* BltBuffer,
                               EFI_GRAPHICS_OUTPUT_BLT_OPERATION BltOperation, UINTN SourceX, UINTN SourceY,
                               UINTN DestinationX, UINTN DestinationY, UINTN Width, UINTN Height, UINTN Delta) {
    GraphicsDevice* device = FromGop(This);
    if (device == nullptr) return EFI_INVALID_PARAMETER;
    device->Count("GraphicsOutput.Blt");
    return device->Blt(BltBuffer, BltOperation, SourceX, SourceY, DestinationX, DestinationY, Width, Height, Delta);
  }

  static EFI_STATUS EFIAPI UgaGetMode(EFI_UGA_DRAW_PROTOCOL* This, UINT32* HorizontalResolution,
                                      UINT32* VerticalResolution, UINT32* ColorDepth, UINT32* RefreshRate) {
    GraphicsDevice* device = FromUga(This);
    if (device == nullptr || HorizontalResolution == nullptr || VerticalResolution == nullptr ||
        ColorDepth == nullptr || RefreshRate == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    // Counted after all the argument checks, unlike the other entry points, which count any call
    // with a non-null This. The depth and refresh rate answered below are constants that do not
    // depend on the mode.
    device->Count("UgaDraw.GetMode");
    *HorizontalResolution = device->framebuffer_.Width();
    *VerticalResolution = device->framebuffer_.Height();
    *ColorDepth = 32;
    *RefreshRate = 60;
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI UgaSetMode(EFI_UGA_DRAW_PROTOCOL* This, UINT32 HorizontalResolution,
                                      UINT32 VerticalResolution, UINT32 ColorDepth, UINT32 RefreshRate) {
    GraphicsDevice* device = FromUga(This);
    if (device == nullptr) return EFI_INVALID_PARAMETER;
    device->Count("UgaDraw.SetMode");
    // UGA asks for a size while the device numbers its modes, so the list is searched and the
    // first match wins. With 800x600 and 1024x768 listed, a request for 1024x768 at depth 32
    // becomes SetMode(1). A depth of 0 is accepted like 32, and RefreshRate plays no part in the
    // choice.
    const auto& modes = device->modes_;
    for (std::uint32_t i = 0; i < modes.size(); ++i) {
      if (modes[i].width == HorizontalResolution && modes[i].height == VerticalResolution &&
          (ColorDepth == 32 || ColorDepth == 0)) {
        return device->SetMode(i);
      }
    }
    return EFI_UNSUPPORTED;
  }
  static EFI_STATUS EFIAPI UgaBlt(EFI_UGA_DRAW_PROTOCOL* This, EFI_UGA_PIXEL* BltBuffer,
                                  EFI_UGA_BLT_OPERATION BltOperation, UINTN SourceX, UINTN SourceY, UINTN DestinationX,
                                  UINTN DestinationY, UINTN Width, UINTN Height, UINTN Delta) {
    GraphicsDevice* device = FromUga(This);
    if (device == nullptr) return EFI_INVALID_PARAMETER;
    device->Count("UgaDraw.Blt");
    // The cast relies on EFI_UGA_PIXEL and Pixel having the same layout: blue, green, red and
    // reserved, one byte each.
    return device->Blt(reinterpret_cast<Pixel*>(BltBuffer), BltOperation, SourceX, SourceY, DestinationX, DestinationY,
                       Width, Height, Delta);
  }
};

namespace {

std::size_t LargestMode(const std::vector<DisplayMode>& modes) {
  std::size_t largest = 0;
  // Compares areas, not widths: 800x600 and 1024x768 give 786432. Widening one factor first makes
  // the multiplication run in size_t instead of 32 bits.
  for (const DisplayMode& mode : modes) largest = std::max(largest, std::size_t{mode.width} * mode.height);
  return largest;
}

DisplayMode ParseMode(const ConfigNode& node) {
  const std::string text = node.String();
  const auto x = text.find('x');
  DisplayMode mode{};
  const char* end = text.data() + text.size();
  // Each number must use up its side of the 'x' completely, so "1024x768p" and "1x2x3" are
  // rejected. A missing or overflowing number leaves the field at its initial 0, which the zero
  // checks catch. The npos test has to come first because the later terms use x as an offset.
  if (x == std::string::npos || std::from_chars(text.data(), text.data() + x, mode.width).ptr != text.data() + x ||
      std::from_chars(text.data() + x + 1, end, mode.height).ptr != end || mode.width == 0 || mode.height == 0 ||
      mode.width > 8192 || mode.height > 8192) {
    node.Fail("expected a resolution such as \"1024x768\" (1 to 8192 pixels each way)");
  }
  return mode;
}

std::unique_ptr<Device> MakeGraphics(const ConfigNode& config, const std::string& name) {
  config.AllowOnly({"kind", "name", "modes", "mode", "protocol", "console", "edid"});
  std::vector<DisplayMode> modes;
  for (const ConfigNode& item : config["modes"].Items()) modes.push_back(ParseMode(item));
  if (modes.empty()) config["modes"].Fail("a display needs at least one mode");
  // The limit is the index of the last mode, which exists only for a list that is not empty; the
  // list is therefore filled and checked before this line.
  const auto initial = static_cast<std::uint32_t>(config.UnsignedOr("mode", 0, modes.size() - 1));
  const std::string protocol = config.StringOr("protocol", "gop");
  if (protocol != "gop" && protocol != "uga") config["protocol"].Fail("expected \"gop\" or \"uga\"");
  auto device =
      std::make_unique<GraphicsDevice>(name, std::move(modes), initial,
                                       protocol == "gop" ? DisplayProtocol::GraphicsOutput : DisplayProtocol::UgaDraw,
                                       config.BoolOr("console", true));
  if (auto edid = config.Get("edid")) {
    std::vector<std::uint8_t> bytes = edid->Bytes();
    // Lengths of 128 and 256 pass, while 0, 200 and anything above 32768 bytes (256 blocks) do
    // not.
    if (bytes.size() < 128 || bytes.size() % 128 != 0 || bytes.size() > 32768)
      edid->Fail("an EDID is one or more whole 128-byte blocks");
    device->SetEdid(std::move(bytes));
  }
  return device;
}

REGISTER_DEVICE_KIND("graphics", MakeGraphics);

}  // namespace

// The frame buffer is sized from the member modes_, not from the parameter, which has been moved
// from by then. This works because modes_ is declared before framebuffer_ and so is initialised
// first. initial_mode must be an index into the list.
GraphicsDevice::GraphicsDevice(std::string name, std::vector<DisplayMode> modes, std::uint32_t initial_mode,
                               DisplayProtocol protocol, bool on_console)
    : Device("graphics", std::move(name)),
      modes_(std::move(modes)),
      current_mode_(initial_mode),
      protocol_(protocol),
      on_console_(on_console),
      framebuffer_(LargestMode(modes_)),
      interfaces_(std::make_unique<Interfaces>()) {
  Interfaces& i = *interfaces_;
  // Both protocol records are filled whichever one Install will publish. They store the addresses
  // of this device and of the mode record, so the device must stay where it was built.
  i.gop.protocol = {GraphicsCalls::QueryMode, GraphicsCalls::SetMode, GraphicsCalls::Blt, &i.mode};
  i.gop.device = this;
  i.uga.protocol = {GraphicsCalls::UgaGetMode, GraphicsCalls::UgaSetMode, GraphicsCalls::UgaBlt};
  i.uga.device = this;
  i.mode.MaxMode = static_cast<UINT32>(modes_.size());
  i.mode.Info = &i.info;
  i.mode.SizeOfInfo = sizeof(i.info);
  // Published once and left alone by ApplyMode, which is valid because the pixel storage is not
  // reallocated. The size is that of the largest mode, even while a smaller one is in effect.
  // Pixels written through this address bypass Blt and its counters.
  i.mode.FrameBufferBase = reinterpret_cast<EFI_PHYSICAL_ADDRESS>(framebuffer_.Data());
  i.mode.FrameBufferSize = framebuffer_.CapacityBytes();
  // Calls ApplyMode and not SetMode, so the starting mode is not listed among the mode changes.
  ApplyMode(initial_mode);
}

// Defaulted here and not in the header because unique_ptr needs the complete Interfaces type to
// delete it.
GraphicsDevice::~GraphicsDevice() = default;

// Does no range check of its own: mode must already be known to be below modes_.size().
void GraphicsDevice::ApplyMode(std::uint32_t mode) {
  current_mode_ = mode;
  const DisplayMode& size = modes_[mode];
  framebuffer_.SetSize(size.width, size.height);
  Interfaces& i = *interfaces_;
  i.mode.Mode = mode;
  i.info = {};
  i.info.HorizontalResolution = size.width;
  i.info.VerticalResolution = size.height;
  i.info.PixelFormat = PixelBlueGreenRedReserved8BitPerColor;
  // The frame buffer packs its rows without padding, so the scan line equals the visible width; at
  // 1024x768 each row starts 1024 pixels after the one before.
  i.info.PixelsPerScanLine = size.width;
}

void GraphicsDevice::Install(Platform& platform) {
  platform_ = &platform;
  const EFI_GUID& guid =
      protocol_ == DisplayProtocol::GraphicsOutput ? EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID : EFI_UGA_DRAW_PROTOCOL_GUID;
  void* interface = protocol_ == DisplayProtocol::GraphicsOutput ? static_cast<void*>(&interfaces_->gop.protocol)
                                                                 : static_cast<void*>(&interfaces_->uga.protocol);
  // A null handle asks InstallProtocol to create a new one, which it stores back through the
  // pointer.
  EFI_HANDLE handle = on_console_ ? platform.SystemTable()->ConsoleOutHandle : nullptr;
  if (platform.Boot().InstallProtocol(&handle, guid, interface) != EFI_SUCCESS) handle = nullptr;
  handle_ = handle;
  // Skipped if the display protocol could not be installed, since there is then no handle to
  // share.
  if (handle_ != nullptr && !edid_.empty()) {
    edid_protocol_.SizeOfEdid = static_cast<UINT32>(edid_.size());
    // The published record points into edid_ itself, so those bytes must not be replaced once this
    // has run.
    edid_protocol_.Edid = edid_.data();
    // A copy is passed so that this call cannot alter handle_.
    EFI_HANDLE same = handle_;
    platform.Boot().InstallProtocol(&same, EFI_EDID_DISCOVERED_PROTOCOL_GUID, &edid_protocol_);
  }
}

void GraphicsDevice::Count(const char* call) {
  // The platform is unknown until Install, and calls made before that go uncounted.
  if (platform_ != nullptr) platform_->Stats().Count(call);
}

EFI_STATUS GraphicsDevice::QueryMode(std::uint32_t mode, UINTN* size_of_info,
                                     EFI_GRAPHICS_OUTPUT_MODE_INFORMATION** info) {
  // Describes any listed mode without switching to it. An unknown number is an invalid parameter
  // here, whereas SetMode answers EFI_UNSUPPORTED.
  if (size_of_info == nullptr || info == nullptr || mode >= modes_.size()) return EFI_INVALID_PARAMETER;
  EFI_GRAPHICS_OUTPUT_MODE_INFORMATION described = {};
  described.HorizontalResolution = modes_[mode].width;
  described.VerticalResolution = modes_[mode].height;
  described.PixelFormat = PixelBlueGreenRedReserved8BitPerColor;
  described.PixelsPerScanLine = modes_[mode].width;
  // The caller frees the information with FreePool, so it comes from the pool.
  void* buffer = nullptr;
  EFI_STATUS status =
      platform_->SystemTable()->BootServices->AllocatePool(EfiBootServicesData, sizeof(described), &buffer);
  // The caller's two outputs are written only after the allocation succeeds, so a failure leaves
  // them as they were.
  if (status != EFI_SUCCESS) return EFI_OUT_OF_RESOURCES;
  std::memcpy(buffer, &described, sizeof(described));
  *info = static_cast<EFI_GRAPHICS_OUTPUT_MODE_INFORMATION*>(buffer);
  *size_of_info = sizeof(described);
  return EFI_SUCCESS;
}

EFI_STATUS GraphicsDevice::SetMode(std::uint32_t mode) {
  if (mode >= modes_.size()) return EFI_UNSUPPORTED;
  // Recorded only once the number is known to be valid. Choosing the mode already in effect is
  // recorded too, and clears the screen like any other.
  mode_changes_.push_back(mode);
  // Has to precede ApplyMode: the observer still finds the old picture and size here, and
  // afterwards the pixels are gone.
  if (observer_) observer_(FrameEvent::BeforeModeChange, framebuffer_);
  ApplyMode(mode);  // a mode set clears the screen to black
  return EFI_SUCCESS;
}

EFI_STATUS GraphicsDevice::Blt(Pixel* buffer, std::uint32_t operation, UINTN source_x, UINTN source_y,
                               UINTN destination_x, UINTN destination_y, UINTN width, UINTN height, UINTN delta) {
  const EFI_STATUS status =
      framebuffer_.Blt(buffer, operation, source_x, source_y, destination_x, destination_y, width, height, delta);
  // Runs after the copy, so the observer sees the same pixels the caller received. At 1024x768 a
  // read of 1024 x 768 pixels from (0, 0) raises the event; one that is a single column narrower
  // does not.
  if (status == EFI_SUCCESS && framebuffer_.LastWasFullCapture() && observer_) {
    observer_(FrameEvent::ScreenCaptured, framebuffer_);
  }
  return status;
}

void GraphicsDevice::Report(nlohmann::json& section) const {
  // The counters run across mode changes, because SetSize leaves them alone.
  const BltCounters& counters = framebuffer_.Counters();
  section["protocol"] = protocol_ == DisplayProtocol::GraphicsOutput ? "gop" : "uga";
  section["mode"] = current_mode_;
  section["resolution"] = std::to_string(framebuffer_.Width()) + "x" + std::to_string(framebuffer_.Height());
  section["mode_changes"] = mode_changes_;
  section["blt"] = {{"fills", counters.fills},
                    {"video_to_buffer", counters.video_to_buffer},
                    {"buffer_to_video", counters.buffer_to_video},
                    {"video_to_video", counters.video_to_video},
                    {"refused", counters.refused},
                    {"pixels_written", counters.pixels_written},
                    {"pixels_read", counters.pixels_read}};
}

}  // namespace sim
