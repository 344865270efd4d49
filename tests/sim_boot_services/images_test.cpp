// LoadImage, StartImage, Exit and UnloadImage with images from a provider.
#include <string>

#include "tests/sim_boot_services/fixture.h"
#include "uefi/protocols/loaded_image.h"

namespace sim::testing {
namespace {

// What the entry point of the test image does; set per test.
struct ImageScript {
  // The body usually captures locals of the test by reference, so it must run, through StartImage,
  // while that test is still on the stack.
  std::function<EFI_STATUS(EFI_HANDLE, EFI_SYSTEM_TABLE*)> body;
  bool returned = false;  // the entry point reached its own return
};
// An EFI entry point is a plain function pointer and can't carry state, so ScriptedEntry finds its
// script through this global. The fixture points it at its own script_ for the length of one test.
ImageScript* script = nullptr;

// Every image the provider hands out runs this one function, so a body that serves several images
// has to tell them apart by its handle. The returned flag is set only when the body comes back
// normally; an Exit or an exception that leaves the body skips that line.
EFI_STATUS EFIAPI ScriptedEntry(EFI_HANDLE image, EFI_SYSTEM_TABLE* system_table) {
  EFI_STATUS status = script->body(image, system_table);
  script->returned = true;
  return status;
}

constexpr UINT8 kKnownFile = 0x42;
constexpr UINT8 kBrokenFile = 0x43;

// Sets up a system table and an image provider around the boot services of the base fixture. Tests
// choose the image by the payload in its path, its properties through the members below, and its
// behaviour through script_.body.
class ImagesTest : public BootServicesTest {
 protected:
  ImagesTest() {
    script = &script_;
    system_table_.Hdr.HeaderSize = sizeof system_table_;
    system_table_.BootServices = bs_;
    // Attached before any image is loaded, because the tests expect this same table both in the
    // entry point's argument and in the loaded image protocol.
    services_.AttachSystemTable(&system_table_);
    // Knows files whose path ends in a node with payload 0x42; a buffer starting "IMG".
    services_.AddImageProvider([this](const ImageRequest& request) -> std::optional<ImageProviderResult> {
      bool by_path = false, broken = false;
      if (request.device_path != nullptr) {
        const auto* bytes = reinterpret_cast<const UINT8*>(request.device_path);
        // Walks the nodes by the length in byte 2, with the payload in byte 4. Nodes 1, 2 and 0x42
        // sit at offsets 0, 5 and 10, and the end node at 15 stops the loop. Only the low length
        // byte is read, which is enough for the builder's 5-byte nodes. The flags accumulate, so a
        // match in any node counts.
        for (std::size_t at = 0; bytes[at] != END_DEVICE_PATH_TYPE; at += bytes[at + 2]) {
          by_path |= bytes[at + 4] == kKnownFile;
          broken |= bytes[at + 4] == kBrokenFile;
        }
      }
      // Compares three bytes without looking at the size, so a test that passes a buffer must give
      // it at least three.
      bool by_buffer = request.source != nullptr && std::memcmp(request.source, "IMG", 3) == 0;
      // Tested before the lookup result, so that a broken file reports its own error. LoadImage
      // passes that status on, as LoadImageErrors checks.
      if (broken) return ImageProviderResult{std::nullopt, EFI_SECURITY_VIOLATION};
      // An empty result means the provider does not know the image, which is different from a
      // result that carries an error status. LoadImage then answers EFI_NOT_FOUND for a path and
      // EFI_UNSUPPORTED for a buffer.
      if (!by_path && !by_buffer) return std::nullopt;
      LoadedImageInfo info;
      info.name = "TestImage";
      info.entry = ScriptedEntry;
      // These members are read when the image is loaded, so a test has to set subsystem_,
      // image_base_ and image_size_ before it calls Load.
      info.subsystem = subsystem_;
      info.image_base = image_base_;
      info.image_size = image_size_;
      // Counts unloads across all images of the test; with a single image, 1 means that it was
      // unloaded exactly once.
      info.on_unload = [this] { ++unloaded_; };
      return ImageProviderResult{info, EFI_SUCCESS};
    });
  }
  // Runs before script_ is destroyed, so the global is not left pointing into a finished fixture.
  ~ImagesTest() override { script = nullptr; }

  // Loads by path alone, with the core image as parent. A failure is recorded but does not stop
  // the test, and the handle returned is then whatever LoadImage left, starting from null. Each
  // call gives a new image, even for the same path.
  EFI_HANDLE Load(std::vector<UINT8>& path) {
    EFI_HANDLE image = nullptr;
    EXPECT_EQ(bs_->LoadImage(FALSE, services_.CoreImageHandle(), AsPath(path), nullptr, 0, &image), EFI_SUCCESS);
    return image;
  }

  EFI_SYSTEM_TABLE system_table_{};
  ImageScript script_;
  // A driver by default, so an image stays loaded after a successful start unless the test chooses
  // another subsystem.
  UINT16 subsystem_ = IMAGE_SUBSYSTEM_EFI_BOOT_SERVICE_DRIVER;
  void* image_base_ = nullptr;
  UINT64 image_size_ = 0;
  int unloaded_ = 0;
};

// Calls Exit from a frame below the entry point.
[[noreturn]] void ExitFromDeepInside(EFI_BOOT_SERVICES* bs, EFI_HANDLE image, EFI_STATUS status) {
  bs->Exit(image, status, 0, nullptr);
  ADD_FAILURE() << "Exit returned";
  // The function is declared noreturn, so falling off its end would be undefined behaviour. If
  // Exit does come back, the run has to stop here.
  std::abort();
}

// One way for an image to end, with what should be left of it. The status is both what the image
// reports and what StartImage must return.
struct StartCase {
  std::string name;
  bool application;
  enum class Ends { Return, Exit, DeepExit } ends;
  EFI_STATUS status;
  bool stays_loaded;
};

class StartImageTest : public ImagesTest, public ::testing::WithParamInterface<StartCase> {};

// Runs one image per case and checks the handle, the unload callback and the image name together,
// so that an image is either wholly there or wholly gone. For DriverReturnsError, StartImage gives
// EFI_UNSUPPORTED, the handle is dead and unloaded_ is 1.
TEST_P(StartImageTest, ReturnsTheImageStatusAndUnloadsWhatShouldGo) {
  const StartCase& c = GetParam();
  // Has to come before Load, since the provider copies the subsystem into the image at that point.
  if (c.application) subsystem_ = IMAGE_SUBSYSTEM_EFI_APPLICATION;
  std::vector<UINT8> path = DevicePathBuilder().Node(kKnownFile).Build();
  EFI_HANDLE image = Load(path);
  EFI_HANDLE seen_image = nullptr;
  EFI_SYSTEM_TABLE* seen_table = nullptr;
  script_.body = [&](EFI_HANDLE self, EFI_SYSTEM_TABLE* table) {
    seen_image = self;
    seen_table = table;
    // Exit does not come back for the running image, so the return below is reached only in the
    // Return cases.
    if (c.ends == StartCase::Ends::Exit) bs_->Exit(self, c.status, 0, nullptr);
    if (c.ends == StartCase::Ends::DeepExit) ExitFromDeepInside(bs_, self, c.status);
    return c.status;
  };
  EXPECT_EQ(bs_->StartImage(image, nullptr, nullptr), c.status);
  EXPECT_EQ(seen_image, image);
  EXPECT_EQ(seen_table, &system_table_);
  // Shows that Exit really abandoned the entry point: had it merely returned, ScriptedEntry would
  // have gone on to set the flag.
  EXPECT_EQ(script_.returned, c.ends == StartCase::Ends::Return);
  EXPECT_EQ(services_.IsHandle(image), c.stays_loaded);
  EXPECT_EQ(unloaded_, c.stays_loaded ? 0 : 1);
  EXPECT_EQ(services_.ImageName(image).has_value(), c.stays_loaded);
}

// A driver stays only when it ends with EFI_SUCCESS, whether by return or by Exit. An application
// goes in either case, which is why ApplicationReturnsSuccess expects false.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartImageTest,
    ::testing::Values(StartCase{"DriverReturnsSuccess", false, StartCase::Ends::Return, EFI_SUCCESS, true},
                      StartCase{"DriverReturnsError", false, StartCase::Ends::Return, EFI_UNSUPPORTED, false},
                      StartCase{"DriverExitsWithSuccess", false, StartCase::Ends::Exit, EFI_SUCCESS, true},
                      StartCase{"DriverExitsFromDeepInside", false, StartCase::Ends::DeepExit, EFI_ABORTED, false},
                      StartCase{"ApplicationReturnsSuccess", true, StartCase::Ends::Return, EFI_SUCCESS, false},
                      StartCase{"ApplicationExits", true, StartCase::Ends::Exit, EFI_NOT_READY, false}),
    [](const auto& info) { return info.param.name; });

TEST_F(ImagesTest, ExitHandsItsDataToTheStarterAndPutsTheTplBack) {
  std::vector<UINT8> path = DevicePathBuilder().Node(kKnownFile).Build();
  EFI_HANDLE image = Load(path);
  script_.body = [&](EFI_HANDLE self, EFI_SYSTEM_TABLE*) {
    void* data = nullptr;
    // Exit data has to come from pool, because the starter releases it with FreePool.
    bs_->AllocatePool(EfiBootServicesData, 8, &data);
    // Three characters and the terminator, two bytes each, make the 8 bytes that are allocated,
    // copied and passed to Exit.
    std::memcpy(data, u"bad", 8);
    // Left raised on purpose: the image never restores it, so the check for TPL_APPLICATION after
    // StartImage passes only if leaving the image does so.
    bs_->RaiseTPL(TPL_NOTIFY);
    bs_->Exit(self, EFI_LOAD_ERROR, 8, static_cast<CHAR16*>(data));
    return EFI_SUCCESS;
  };
  UINTN size = 0;
  CHAR16* data = nullptr;
  EXPECT_EQ(bs_->StartImage(image, &size, &data), EFI_LOAD_ERROR);
  EXPECT_EQ(services_.CurrentTpl(), TPL_APPLICATION);
  ASSERT_EQ(size, 8u);
  EXPECT_EQ(std::u16string(data), u"bad");
  EXPECT_EQ(bs_->FreePool(data), EFI_SUCCESS) << "the exit data is the starter's to free";
}

// Exit data is valid with any status but EFI_SUCCESS, warnings included.
TEST_F(ImagesTest, ExitDataGoesWithAWarningButNotWithSuccess) {
  // Each round loads a new image, because an image can be started only once.
  for (const EFI_STATUS status : {EFI_WARN_WRITE_FAILURE, EFI_SUCCESS}) {
    SCOPED_TRACE(status);
    std::vector<UINT8> path = DevicePathBuilder().Node(kKnownFile).Build();
    EFI_HANDLE image = Load(path);
    // Declared outside the body so that the pointer the image allocated can be compared with the
    // one the starter receives.
    void* data = nullptr;
    script_.body = [&](EFI_HANDLE self, EFI_SYSTEM_TABLE*) {
      bs_->AllocatePool(EfiBootServicesData, 8, &data);
      std::memcpy(data, u"odd", 8);
      bs_->Exit(self, status, 8, static_cast<CHAR16*>(data));
      return EFI_SUCCESS;
    };
    UINTN size = 0;
    CHAR16* handed = nullptr;
    EXPECT_EQ(bs_->StartImage(image, &size, &handed), status);
    // With the warning the starter gets the very buffer the image passed, not a copy. With
    // EFI_SUCCESS it gets null and size 0, and the buffer is still allocated, so the FreePool
    // below has to succeed in both rounds.
    EXPECT_EQ(handed, status == EFI_SUCCESS ? nullptr : data);
    EXPECT_EQ(size, status == EFI_SUCCESS ? 0u : 8u);
    EXPECT_EQ(bs_->FreePool(data), EFI_SUCCESS);
  }
}

// An image that starts another: each Exit comes back to the StartImage of its own image,
// and the starter goes on from there.
TEST_F(ImagesTest, ExitFromANestedImageComesBackToItsOwnStarter) {
  std::vector<UINT8> path = DevicePathBuilder().Node(kKnownFile).Build();
  EFI_HANDLE outer = Load(path);
  EFI_HANDLE inner = Load(path);
  EFI_STATUS inner_status = EFI_SUCCESS;
  bool outer_went_on = false;
  // Both images run this body. The outer one takes the lower part and starts the inner one, which
  // enters the branch and leaves through Exit.
  script_.body = [&](EFI_HANDLE self, EFI_SYSTEM_TABLE*) {
    if (self == inner) {
      // The outer image has been started but is waiting in its own StartImage call, so it can't be
      // exited from here. The call must return with an error rather than unwind past the inner
      // image.
      EXPECT_EQ(bs_->Exit(outer, EFI_SUCCESS, 0, nullptr), EFI_INVALID_PARAMETER) << "not the running image";
      ExitFromDeepInside(bs_, self, EFI_NOT_READY);
    }
    inner_status = bs_->StartImage(inner, nullptr, nullptr);
    // Reached only if the inner Exit unwound to the nested StartImage and no further.
    outer_went_on = true;
    bs_->Exit(self, EFI_ABORTED, 0, nullptr);
    return EFI_SUCCESS;
  };
  EXPECT_EQ(bs_->StartImage(outer, nullptr, nullptr), EFI_ABORTED);
  EXPECT_EQ(inner_status, EFI_NOT_READY);
  EXPECT_TRUE(outer_went_on);
  // Both images left through Exit, so neither got as far as the return in ScriptedEntry.
  EXPECT_FALSE(script_.returned);
  // Both ended with an error status, EFI_NOT_READY and EFI_ABORTED, so both are unloaded although
  // they are drivers.
  EXPECT_FALSE(services_.IsHandle(inner));
  EXPECT_FALSE(services_.IsHandle(outer));
}

TEST_F(ImagesTest, AllocationsInsideAnImageCarryItsName) {
  std::vector<UINT8> path = DevicePathBuilder().Node(kKnownFile).Build();
  EFI_HANDLE image = Load(path);
  script_.body = [&](EFI_HANDLE, EFI_SYSTEM_TABLE*) {
    void* buffer = nullptr;
    // Never freed, so that the block still appears in the leak list after the image has returned.
    // The status of the allocation becomes that of StartImage, which the test asserts.
    return bs_->AllocatePool(EfiBootServicesData, 24, &buffer);
  };
  // Set before the start so there is a tag for StartImage to replace with the image's name and
  // then put back.
  services_.SetCallerTag("Platform");
  ASSERT_EQ(bs_->StartImage(image, nullptr, nullptr), EFI_SUCCESS);
  std::vector<Allocation> leaks = services_.Leaks();
  // The single entry is the block from the body: loading and starting an image add nothing of
  // their own to the leak list.
  ASSERT_EQ(leaks.size(), 1u);
  EXPECT_EQ(leaks[0].caller.tag, "TestImage");
  void* after = nullptr;
  ASSERT_EQ(bs_->AllocatePool(EfiBootServicesData, 1, &after), EFI_SUCCESS);
  // The list is in order of allocation, so the last entry is the block allocated just above.
  EXPECT_EQ(services_.Leaks().back().caller.tag, "Platform") << "the tag in force before StartImage is back";
}

TEST_F(ImagesTest, LoadedImageNamesTheDeviceAndThePathOnIt) {
  std::vector<UINT8> device_path = DevicePathBuilder().Node(1).Node(2).Build();
  // This handle carries nodes 1 and 2, the leading part of the file path below, and that is how
  // LoadImage can tell which device the file is on.
  EFI_HANDLE device = services_.InstallOnNewHandle(EFI_DEVICE_PATH_PROTOCOL_GUID, AsPath(device_path));
  std::vector<UINT8> file_path = DevicePathBuilder().Node(1).Node(2).Node(kKnownFile).Build();
  EFI_HANDLE image = Load(file_path);

  void* interface = nullptr;
  ASSERT_EQ(bs_->HandleProtocol(image, &EFI_LOADED_IMAGE_PROTOCOL_GUID, &interface), EFI_SUCCESS);
  auto* loaded = static_cast<EFI_LOADED_IMAGE_PROTOCOL*>(interface);
  EXPECT_EQ(loaded->ParentHandle, services_.CoreImageHandle());
  EXPECT_EQ(loaded->SystemTable, &system_table_);
  EXPECT_EQ(loaded->DeviceHandle, device);
  // What remains of the path after the device's two nodes: one 5-byte node and the 4-byte end
  // node. All 9 bytes are compared, so the remainder must be properly terminated too.
  std::vector<UINT8> expected_file = DevicePathBuilder().Node(kKnownFile).Build();
  ASSERT_NE(loaded->FilePath, nullptr);
  EXPECT_EQ(std::memcmp(loaded->FilePath, expected_file.data(), expected_file.size()), 0);

  ASSERT_EQ(bs_->HandleProtocol(image, &EFI_LOADED_IMAGE_DEVICE_PATH_PROTOCOL_GUID, &interface), EFI_SUCCESS);
  ASSERT_NE(interface, nullptr);
  EXPECT_EQ(std::memcmp(interface, file_path.data(), file_path.size()), 0) << "the whole path, copied";
}

TEST_F(ImagesTest, LoadImageErrors) {
  std::vector<UINT8> unknown = DevicePathBuilder().Node(7).Build();
  std::vector<UINT8> broken = DevicePathBuilder().Node(kBrokenFile).Build();
  // With its terminator each array is 4 bytes long, the size passed to LoadImage below.
  const char garbage[] = "XYZ";
  const char image_bytes[] = "IMG";
  EFI_HANDLE core = services_.CoreImageHandle();
  EFI_HANDLE image = nullptr;
  // With neither a path nor a buffer there is nothing to look for, which counts as not found
  // rather than as a bad parameter.
  EXPECT_EQ(bs_->LoadImage(FALSE, core, nullptr, nullptr, 0, &image), EFI_NOT_FOUND);
  EXPECT_EQ(bs_->LoadImage(FALSE, core, AsPath(unknown), nullptr, 0, &image), EFI_NOT_FOUND);
  EXPECT_EQ(bs_->LoadImage(FALSE, core, nullptr, const_cast<char*>(garbage), 4, &image), EFI_UNSUPPORTED);
  EXPECT_EQ(bs_->LoadImage(FALSE, core, AsPath(broken), nullptr, 0, &image), EFI_SECURITY_VIOLATION);
  EXPECT_EQ(bs_->LoadImage(FALSE, nullptr, AsPath(unknown), nullptr, 0, &image), EFI_INVALID_PARAMETER);
  // Uses bytes that the provider accepts, so only the null output pointer can be the reason for
  // the error.
  EXPECT_EQ(bs_->LoadImage(FALSE, core, nullptr, const_cast<char*>(image_bytes), 4, nullptr), EFI_INVALID_PARAMETER);
  // None of the failed calls may have written a handle, the refused broken file included.
  EXPECT_EQ(image, nullptr);
  ASSERT_EQ(bs_->LoadImage(FALSE, core, nullptr, const_cast<char*>(image_bytes), 4, &image), EFI_SUCCESS);
  // Starts as a non-null value, so the null checked below must have been written by
  // HandleProtocol.
  void* path = &path;
  ASSERT_EQ(bs_->HandleProtocol(image, &EFI_LOADED_IMAGE_DEVICE_PATH_PROTOCOL_GUID, &path), EFI_SUCCESS);
  EXPECT_EQ(path, nullptr) << "loaded from a buffer alone: no path";
}

TEST_F(ImagesTest, StartExitAndUnloadRefuseTheWrongImages) {
  std::vector<UINT8> path = DevicePathBuilder().Node(kKnownFile).Build();
  EFI_HANDLE image = Load(path);
  EFI_HANDLE other = Load(path);
  // Runs inside the first image while the second is loaded but not started, so one start covers
  // three kinds of handle: idle, running and core. None of these calls leaves the body, and it
  // returns normally.
  script_.body = [&](EFI_HANDLE self, EFI_SYSTEM_TABLE*) {
    EXPECT_EQ(bs_->Exit(other, EFI_SUCCESS, 0, nullptr), EFI_SUCCESS) << "a loaded, unstarted image is unloaded";
    EXPECT_EQ(bs_->UnloadImage(self), EFI_INVALID_PARAMETER) << "it is running";
    EXPECT_EQ(bs_->Exit(services_.CoreImageHandle(), EFI_SUCCESS, 0, nullptr), EFI_INVALID_PARAMETER);
    return EFI_SUCCESS;
  };
  ASSERT_EQ(bs_->StartImage(image, nullptr, nullptr), EFI_SUCCESS);
  EXPECT_FALSE(services_.IsHandle(other));
  // The driver returned success and is still loaded, so this error comes from the earlier start
  // and not from a dead handle.
  EXPECT_EQ(bs_->StartImage(image, nullptr, nullptr), EFI_INVALID_PARAMETER) << "started once";
  EXPECT_EQ(bs_->StartImage(services_.CoreImageHandle(), nullptr, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(bs_->UnloadImage(image), EFI_UNSUPPORTED) << "a started driver without an unload function stays";
}

// An exception type of its own, so that EXPECT_THROW can't be satisfied by some other failure.
struct Reset {};
// Throws from a notify function, so the exception passes through event dispatch, SignalEvent, the
// image and StartImage before it reaches the test.
void EFIAPI ResetNotify(EFI_EVENT, void*) { throw Reset{}; }

// The platform ends a run on a system reset by throwing through the running image.
TEST_F(ImagesTest, AnExceptionThroughARunningImageLeavesTheServicesUsable) {
  std::vector<UINT8> path = DevicePathBuilder().Node(kKnownFile).Build();
  EFI_HANDLE first = Load(path);
  EFI_HANDLE second = Load(path);
  EFI_EVENT event = nullptr;
  // The notify function runs at TPL_NOTIFY, above the image's TPL_APPLICATION, so SignalEvent
  // calls it at once and the exception leaves with the TPL raised. That is what the CurrentTpl
  // check after the throw is about.
  ASSERT_EQ(bs_->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, ResetNotify, nullptr, &event), EFI_SUCCESS);
  script_.body = [&](EFI_HANDLE, EFI_SYSTEM_TABLE*) {
    bs_->SignalEvent(event);  // the reset comes from inside a notify function
    return EFI_SUCCESS;
  };
  services_.SetCallerTag("Platform");
  EXPECT_THROW(bs_->StartImage(first, nullptr, nullptr), Reset);
  EXPECT_EQ(services_.CurrentTpl(), TPL_APPLICATION);

  // The second image ends by Exit. If the interrupted first start had left its state behind, Exit
  // could take the wrong image for the running one or unwind to a frame that is gone.
  script_.body = [&](EFI_HANDLE self, EFI_SYSTEM_TABLE*) {
    bs_->Exit(self, EFI_ABORTED, 0, nullptr);
    return EFI_SUCCESS;
  };
  EXPECT_EQ(bs_->StartImage(second, nullptr, nullptr), EFI_ABORTED) << "Exit finds its own frame";
  void* buffer = nullptr;
  ASSERT_EQ(bs_->AllocatePool(EfiBootServicesData, 1, &buffer), EFI_SUCCESS);
  // The exception skipped the normal way out of StartImage, yet the platform's tag must have been
  // put back in place of the first image's name.
  EXPECT_EQ(services_.Leaks().back().caller.tag, "Platform");
}

// Stand in for a driver's own unload function, one agreeing and one refusing. Tests store them in
// the Unload field of the loaded image protocol.
EFI_STATUS EFIAPI UnloadSucceeds(EFI_HANDLE) { return EFI_SUCCESS; }
EFI_STATUS EFIAPI UnloadRefuses(EFI_HANDLE) { return EFI_ACCESS_DENIED; }

TEST_F(ImagesTest, UnloadImageAsksTheDriverFirst) {
  std::vector<UINT8> path = DevicePathBuilder().Node(kKnownFile).Build();
  EFI_HANDLE image = Load(path);
  EFI_GUID opened = TestGuid(60);
  int interface = 0;
  EFI_HANDLE device = services_.InstallOnNewHandle(opened, &interface);
  script_.body = [&](EFI_HANDLE self, EFI_SYSTEM_TABLE*) {
    void* loaded = nullptr;
    bs_->HandleProtocol(self, &EFI_LOADED_IMAGE_PROTOCOL_GUID, &loaded);
    // The driver sets its unload function from its own entry point, through the protocol on its
    // own handle.
    static_cast<EFI_LOADED_IMAGE_PROTOCOL*>(loaded)->Unload = UnloadRefuses;
    void* found = nullptr;
    // Opens the device's protocol with the image as agent and never closes it, so that the unload
    // has an open entry to clean up. The status doubles as the image's result, so a failed open
    // also fails the start.
    return bs_->OpenProtocol(device, &opened, &found, self, nullptr, EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  };
  ASSERT_EQ(bs_->StartImage(image, nullptr, nullptr), EFI_SUCCESS);
  // The status of the unload function comes back unchanged, and a refusal leaves the image loaded.
  EXPECT_EQ(bs_->UnloadImage(image), EFI_ACCESS_DENIED);
  EXPECT_TRUE(services_.IsHandle(image));

  void* loaded = nullptr;
  bs_->HandleProtocol(image, &EFI_LOADED_IMAGE_PROTOCOL_GUID, &loaded);
  static_cast<EFI_LOADED_IMAGE_PROTOCOL*>(loaded)->Unload = UnloadSucceeds;
  ASSERT_EQ(bs_->UnloadImage(image), EFI_SUCCESS);
  EXPECT_FALSE(services_.IsHandle(image));
  EXPECT_EQ(unloaded_, 1);
  EFI_OPEN_PROTOCOL_INFORMATION_ENTRY* entries = nullptr;
  // Starts at a value that can't be the right answer, so the 0 below has to come from the call.
  UINTN count = 9;
  ASSERT_EQ(bs_->OpenProtocolInformation(device, &opened, &entries, &count), EFI_SUCCESS);
  EXPECT_EQ(count, 0u) << "what the image had open is closed";
  bs_->FreePool(entries);
}

// A subsystem with the code and data memory types it must lead to.
struct SubsystemCase {
  const char* name;
  UINT16 subsystem;
  EFI_MEMORY_TYPE code;
  EFI_MEMORY_TYPE data;
};

class ImageMemoryTest : public ImagesTest, public ::testing::WithParamInterface<SubsystemCase> {
 protected:
  // The descriptor of the map that holds an address, or one with NumberOfPages 0.
  EFI_MEMORY_DESCRIPTOR Covering(const void* at, UINTN* key) {
    UINTN size = 0, descriptor_size = 0;
    UINT32 version = 0;
    // The first call passes no buffer and only learns the size needed. The vector comes from the
    // C++ heap and not from the simulated pool, so allocating it does not change the map between
    // the two calls.
    bs_->GetMemoryMap(&size, nullptr, key, &descriptor_size, &version);
    std::vector<UINT8> map(size);
    EXPECT_EQ(bs_->GetMemoryMap(&size, reinterpret_cast<EFI_MEMORY_DESCRIPTOR*>(map.data()), key, &descriptor_size,
                                &version),
              EFI_SUCCESS);
    const auto address = reinterpret_cast<EFI_PHYSICAL_ADDRESS>(at);
    // Steps by the descriptor size the service reports, which may be larger than the structure
    // known here.
    for (UINTN offset = 0; offset + descriptor_size <= size; offset += descriptor_size) {
      EFI_MEMORY_DESCRIPTOR d;
      std::memcpy(&d, map.data() + offset, sizeof d);
      if (address >= d.PhysicalStart && address < d.PhysicalStart + d.NumberOfPages * 4096) return d;
    }
    return {};
  }
};

// The subsystem decides the memory types in the loaded image protocol; the image's
// pages are in the map with its code type while it is loaded, and pool it asks for with
// its data type is memory of that type.
TEST_P(ImageMemoryTest, FollowsTheSubsystem) {
  const SubsystemCase& c = GetParam();
  // Page aligned, so the descriptor can start exactly at the image base, and static, so the memory
  // outlives every image that refers to it.
  alignas(4096) static UINT8 image_pages[3 * 4096];
  subsystem_ = c.subsystem;
  image_base_ = image_pages;
  // 8292 bytes, 100 more than two pages, so the map has to round up to three pages while ImageSize
  // keeps the exact value.
  image_size_ = 2 * 4096 + 100;
  UINTN key_before = 0;
  EXPECT_EQ(Covering(image_pages, &key_before).NumberOfPages, 0u) << "nothing there before the image";

  std::vector<UINT8> path = DevicePathBuilder().Node(kKnownFile).Build();
  EFI_HANDLE image = Load(path);
  void* interface = nullptr;
  ASSERT_EQ(bs_->HandleProtocol(image, &EFI_LOADED_IMAGE_PROTOCOL_GUID, &interface), EFI_SUCCESS);
  const auto* loaded = static_cast<EFI_LOADED_IMAGE_PROTOCOL*>(interface);
  EXPECT_EQ(loaded->ImageCodeType, c.code);
  EXPECT_EQ(loaded->ImageDataType, c.data);
  EXPECT_EQ(loaded->ImageBase, image_pages);
  EXPECT_EQ(loaded->ImageSize, image_size_);

  UINTN key_loaded = 0;
  const EFI_MEMORY_DESCRIPTOR code = Covering(image_pages, &key_loaded);
  EXPECT_NE(key_loaded, key_before) << "LoadImage changes the map";
  EXPECT_EQ(code.Type, c.code);
  EXPECT_EQ(code.PhysicalStart, reinterpret_cast<EFI_PHYSICAL_ADDRESS>(image_pages));
  EXPECT_EQ(code.NumberOfPages, 3u) << "the whole pages the image occupies";

  void* block = nullptr;
  script_.body = [&](EFI_HANDLE self, EFI_SYSTEM_TABLE*) {
    void* self_interface = nullptr;
    bs_->HandleProtocol(self, &EFI_LOADED_IMAGE_PROTOCOL_GUID, &self_interface);
    auto* self_loaded = static_cast<EFI_LOADED_IMAGE_PROTOCOL*>(self_interface);
    // Takes the type from the image's own protocol, as a driver would. The block is kept past the
    // entry point so that its descriptor can be looked up afterwards.
    return bs_->AllocatePool(self_loaded->ImageDataType, 3000, &block);
  };
  ASSERT_EQ(bs_->StartImage(image, nullptr, nullptr), EFI_SUCCESS);
  UINTN key = 0;
  EXPECT_EQ(Covering(block, &key).Type, c.data);
  ASSERT_EQ(bs_->FreePool(block), EFI_SUCCESS);

  // The application was already unloaded when its entry point returned, so only the drivers need
  // an explicit unload.
  if (c.subsystem != IMAGE_SUBSYSTEM_EFI_APPLICATION) {
    EXPECT_EQ(Covering(image_pages, &key).Type, c.code) << "a driver stays loaded";
    // UnloadImage refuses a started driver that has no unload function, so one is supplied first.
    static_cast<EFI_LOADED_IMAGE_PROTOCOL*>(interface)->Unload = UnloadSucceeds;
    ASSERT_EQ(bs_->UnloadImage(image), EFI_SUCCESS);
  }
  UINTN key_unloaded = 0;
  EXPECT_EQ(Covering(image_pages, &key_unloaded).NumberOfPages, 0u) << "an unloaded image leaves the map";
  EXPECT_NE(key_unloaded, key);
}

INSTANTIATE_TEST_SUITE_P(Subsystems, ImageMemoryTest,
                         ::testing::Values(SubsystemCase{"Application", IMAGE_SUBSYSTEM_EFI_APPLICATION, EfiLoaderCode,
                                                         EfiLoaderData},
                                           SubsystemCase{"BootServiceDriver", IMAGE_SUBSYSTEM_EFI_BOOT_SERVICE_DRIVER,
                                                         EfiBootServicesCode, EfiBootServicesData},
                                           SubsystemCase{"RuntimeDriver", IMAGE_SUBSYSTEM_EFI_RUNTIME_DRIVER,
                                                         EfiRuntimeServicesCode, EfiRuntimeServicesData}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sim::testing
