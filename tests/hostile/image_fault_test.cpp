// Images that fault or reset: the run ends there, cleanly. A fault in an image's code
// that the trap does not emulate is recorded as that image's failure (image, offset,
// kind) and the report is written as for any run; ResetSystem called from a PE image
// ends the run the same way, without a C++ exception through the image's frames. So
// does either inside image code the platform calls after the dispatch (LoadFile in the
// boot manager phase).
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "sim/boot_phase/boot_manager_phase.h"
#include "sim/platform/host_images.h"
#include "sim/platform/platform.h"
#include "tests/hostile/fwsim_run.h"
#include "tests/images/load_file_probe/load_file_probe.h"
#include "tests/pe_loader/synthetic_image.h"

namespace hostile_test {
namespace {

using Code = std::vector<std::uint8_t>;

// Entry points (ms_abi: image handle in rcx, system table in rdx).
const Code kInvalidInstruction = {0x90, 0x0F, 0x0B};                             // nop; ud2
const Code kHalt = {0xF4};                                                       // hlt
const Code kLoadFromNowhere = {0x48, 0x8B, 0x04, 0x25, 0x10, 0x00, 0x00, 0x00};  // mov rax, [0x10]
const Code kDivideByZero = {0x31, 0xC9, 0xF7, 0xF1};                             // xor ecx, ecx; div ecx
// sub rsp, 0x28; mov rax, [rdx + RuntimeServices]; mov ecx, EfiResetCold; xor edx, edx;
// xor r8d, r8d; xor r9d, r9d; call [rax + ResetSystem]; add rsp, 0x28; xor eax, eax; ret
const Code kResetSystem = {0x48, 0x83, 0xEC, 0x28, 0x48, 0x8B, 0x42, 0x58, 0xB9, 0x00, 0x00,
                           0x00, 0x00, 0x31, 0xD2, 0x45, 0x31, 0xC0, 0x45, 0x31, 0xC9, 0xFF,
                           0x50, 0x68, 0x48, 0x83, 0xC4, 0x28, 0x31, 0xC0, 0xC3};
const Code kReturnSuccess = {0x31, 0xC0, 0xC3};  // xor eax, eax; ret

static_assert(offsetof(EFI_SYSTEM_TABLE, RuntimeServices) == 0x58);
static_assert(offsetof(EFI_RUNTIME_SERVICES, ResetSystem) == 0x68);

void WriteImage(const fs::path& folder, const std::string& name, const Code& code) {
  pe_test::SyntheticImage image = pe_test::BuildImage(code);
  Write(folder / (name + ".efi"), std::string(image.bytes.begin(), image.bytes.end()));
}

struct FaultCase {
  const char* label;
  Code code;
  std::uint64_t offset;  // of the faulting instruction in the image
  const char* kind;
};

const FaultCase kFaults[] = {
    {"invalid instruction", kInvalidInstruction, pe_test::kCodeRva + 1, "invalid instruction (0f 0b"},
    {"privileged instruction nothing emulates", kHalt, pe_test::kCodeRva, "instruction not emulated (f4"},
    {"load from an address nothing owns", kLoadFromNowhere, pe_test::kCodeRva, "memory access at 0x10 not emulated"},
    {"divide by zero", kDivideByZero, pe_test::kCodeRva + 2, "divide error"},
};

TEST(ImageFault, EndsTheRunWithTheFaultRecorded) {
  for (const FaultCase& c : kFaults) {
    SCOPED_TRACE(c.label);
    fs::path images = FreshFolder("fault_images");
    WriteImage(images, "Faulty", c.code);
    WriteImage(images, "After", kReturnSuccess);
    sim::PlatformOptions options;
    options.images_dir = images;
    sim::Platform platform(sim::ParseMachine(R"({"images": ["Faulty", "After"]})", "fault.json"), options);
    platform.Dispatch();

    ASSERT_EQ(platform.Faults().size(), 1u);
    const auto& fault = platform.Faults()[0];
    EXPECT_EQ(fault.image, "Faulty.efi");
    EXPECT_EQ(fault.offset, c.offset);
    EXPECT_NE(fault.kind.find(c.kind), std::string::npos) << fault.kind;
    ASSERT_EQ(platform.ImageRuns().size(), 1u) << "nothing runs after the fault";
    EXPECT_EQ(platform.ImageRuns()[0].status, EFI_ABORTED);
    EXPECT_NE(platform.ImageRuns()[0].failure.find(c.kind), std::string::npos);
    EXPECT_EQ(platform.StartImage("After"), EFI_ABORTED);
    nlohmann::json report = platform.Report();
    ASSERT_EQ(report["faults"].size(), 1u);
    EXPECT_EQ(report["faults"][0]["image"], "Faulty.efi");
    EXPECT_EQ(report["images"][0]["status"], "EFI_ABORTED");
    fs::remove_all(images);
  }
}

TEST(ImageFault, ResetSystemFromAPeImageEndsTheRun) {
  fs::path images = FreshFolder("reset_images");
  WriteImage(images, "Resetter", kResetSystem);
  WriteImage(images, "After", kReturnSuccess);
  sim::PlatformOptions options;
  options.images_dir = images;
  sim::Platform platform(sim::ParseMachine(R"({"images": ["Resetter", "After"]})", "reset.json"), options);
  EXPECT_EQ(platform.Dispatch(), EFI_ABORTED);
  ASSERT_EQ(platform.Resets().size(), 1u);
  EXPECT_EQ(platform.Resets()[0].type, EfiResetCold);
  EXPECT_TRUE(platform.Faults().empty());
  ASSERT_EQ(platform.ImageRuns().size(), 1u);
  EXPECT_EQ(platform.StartImage("After"), EFI_ABORTED);
  fs::remove_all(images);
}

// A host-linked loader starts a PE image that faults: the run ends in the PE image and
// the loader's own code after StartImage never runs.
bool g_loader_went_on = false;

EFI_STATUS EFIAPI LoaderEntry(EFI_HANDLE self, EFI_SYSTEM_TABLE* st) {
  pe_test::SyntheticImage image = pe_test::BuildImage(kInvalidInstruction);
  EFI_HANDLE child = nullptr;
  EFI_STATUS status = st->BootServices->LoadImage(FALSE, self, nullptr, image.bytes.data(), image.bytes.size(), &child);
  if (EFI_ERROR(status)) return status;
  status = st->BootServices->StartImage(child, nullptr, nullptr);
  g_loader_went_on = true;
  return status;
}
REGISTER_HOST_IMAGE("FaultLoader", LoaderEntry, sim::ImageKind::BootServiceDriver);

TEST(ImageFault, InsideAnImageStartedByAnotherEndsTheWholeRun) {
  fs::path images = FreshFolder("nested_images");  // as fwsim --images runs it
  sim::PlatformOptions options;
  options.images_dir = images;
  sim::Platform platform(sim::ParseMachine(R"({"images": ["FaultLoader"]})", "nested.json"), options);
  g_loader_went_on = false;
  platform.Dispatch();
  EXPECT_FALSE(g_loader_went_on);
  ASSERT_EQ(platform.Faults().size(), 1u);
  EXPECT_EQ(platform.Faults()[0].image, "pe-image");
  fs::remove_all(images);
}

// The boot manager phase after the dispatch calls image code too: LoadFile of the boot
// maintenance load-file entry. A fault in it (the PE image) or a reset (both builds)
// ends the run there, recorded, and the phase comes back to the platform.
REGISTER_HOST_IMAGE("ResettingLoadFile", ResettingLoadFileEntry, sim::ImageKind::BootServiceDriver);

fs::path EfiFolder() {
  const char* dir = std::getenv("SELVANE_EFI_DIR");
  return dir != nullptr ? fs::path(dir) : fs::path(SELVANE_EFI_DIR);
}

TEST(ImageFault, InsideLoadFileInTheBootManagerPhaseEndsTheRun) {
  sim::PlatformOptions options;
  options.images_dir = EfiFolder();
  ASSERT_TRUE(fs::exists(options.images_dir / "FaultingLoadFile.efi")) << "build the firmware images first";
  sim::Platform platform(sim::ParseMachine(R"({"images": ["FaultingLoadFile"]})", "load-file.json"), options);
  EXPECT_EQ(platform.Dispatch(), EFI_SUCCESS);
  const nlohmann::json phase = sim::RunBootManagerPhase(platform);
  EXPECT_EQ(phase["maintenance"]["load_file"], "EFI_ABORTED");
  ASSERT_EQ(platform.Faults().size(), 1u);
  EXPECT_EQ(platform.Faults()[0].image, "FaultingLoadFile.efi");
  EXPECT_NE(platform.Faults()[0].kind.find("invalid instruction"), std::string::npos) << platform.Faults()[0].kind;
  EXPECT_EQ(platform.ExitBootServices(), EFI_ABORTED) << "nothing runs after the fault";
  EXPECT_EQ(platform.Report()["faults"].size(), 1u);
}

TEST(ImageFault, AResetInsideLoadFileInTheBootManagerPhaseEndsTheRun) {
  for (bool pe_images : {false, true}) {
    SCOPED_TRACE(pe_images ? "PE image" : "host-linked");
    sim::PlatformOptions options;
    if (pe_images) options.images_dir = EfiFolder();
    sim::Platform platform(sim::ParseMachine(R"({"images": ["ResettingLoadFile"]})", "load-file.json"), options);
    EXPECT_EQ(platform.Dispatch(), EFI_SUCCESS);
    const nlohmann::json phase = sim::RunBootManagerPhase(platform);
    EXPECT_EQ(phase["maintenance"]["load_file"], "EFI_ABORTED");
    ASSERT_EQ(platform.Resets().size(), 1u);
    EXPECT_EQ(platform.Resets()[0].type, EfiResetCold);
    EXPECT_TRUE(platform.Faults().empty());
    EXPECT_EQ(platform.ExitBootServices(), EFI_ABORTED);
  }
}

// fwsim as a user runs it: the run completes (status 0), says where the image faulted
// and writes the report and the state; an empty image file is a load error.
TEST(ImageFault, FwsimWritesTheReport) {
  fs::path dir = FreshFolder("fwsim_fault");
  WriteImage(dir / "images", "Faulty", kInvalidInstruction);
  Write(dir / "images" / "Empty.efi", "");
  Write(dir / "machine.json", R"({"images": ["Empty", "Faulty"], "variables": [{"name": "Kept", "data": "01"}]})");
  FwsimRun run = Fwsim("boot '" + (dir / "machine.json").string() + "' --state '" + (dir / "state").string() +
                           "' --images '" + (dir / "images").string() + "'",
                       dir);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("Faulty.efi faulted at offset 0x1001: invalid instruction"), std::string::npos) << run.out;
  EXPECT_NE(run.err.find("Empty.efi refused: the file is empty"), std::string::npos) << run.err;
  auto report = nlohmann::json::parse(Slurp(dir / "state" / "report.json"));
  ASSERT_EQ(report["images"].size(), 2u);
  EXPECT_EQ(report["images"][0]["status"], "EFI_LOAD_ERROR");
  EXPECT_EQ(report["images"][1]["status"], "EFI_ABORTED");
  EXPECT_EQ(report["faults"][0]["offset"], "0x1001");
  EXPECT_TRUE(fs::exists(dir / "state" / ("Kept-8be4df61-93ca-11d2-aa0d-00e098032b8c")));
  fs::remove_all(dir);
}

TEST(ImageFault, FwsimBootWritesTheReportOfAFaultInLoadFile) {
  fs::path dir = FreshFolder("fwsim_load_file_fault");
  Write(dir / "machine.json", R"({"images": ["FaultingLoadFile"], "boot": {"maintenance": true},
                                  "variables": [{"name": "Kept", "data": "01"}]})");
  FwsimRun run = Fwsim("boot '" + (dir / "machine.json").string() + "' --state '" + (dir / "state").string() +
                           "' --images '" + EfiFolder().string() + "'",
                       dir);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("boot maintenance option (built-in): LoadFile EFI_ABORTED"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("FaultingLoadFile.efi faulted at offset"), std::string::npos) << run.out;
  auto report = nlohmann::json::parse(Slurp(dir / "state" / "report.json"));
  ASSERT_EQ(report["faults"].size(), 1u);
  EXPECT_EQ(report["faults"][0]["image"], "FaultingLoadFile.efi");
  EXPECT_TRUE(fs::exists(dir / "state" / ("Kept-8be4df61-93ca-11d2-aa0d-00e098032b8c")));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace hostile_test
