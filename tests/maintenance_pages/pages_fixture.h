// The boot maintenance formsets installed on a simulated platform, ready for the page
// builders and commits: the MaintenanceContext, the session's end label, global
// variables in and out, a SetVariable whose n-th call can be made to fail, and
// each built page read back from the installed forms package as readable lines.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "boot_manager/entry/maintenance_entry.h"
#include "boot_manager/maintenance_pages/forms/form_data.h"
#include "boot_manager/maintenance_pages/opcodes/page_opcodes.h"
#include "boot_manager/maintenance_pages/session/maintenance_context.h"
#include "sim/hii/database/hii_database_device.h"
#include "sim/machine/config_node.h"
#include "sim/runtime/variable_store.h"
#include "support/hii/hii_services.h"
#include "tests/boot_manager_core/firmware_fixture.h"
#include "tests/maintenance_pages/ifr_walk.h"
#include "uefi/protocols/device_path_utilities.h"

namespace pages_testing {

using Bytes = std::vector<std::uint8_t>;

// One dynamic question of a page: its id and the BmmData offset it stores at.
struct StoredQuestion {
  std::uint16_t id;
  std::uint16_t offset;
};

class PagesTest : public spine::testing::PlatformTest {
 protected:
  // A platform with the HII database and the given "variables" array (JSON), the forms
  // installed, and the end label a session allocates.
  // With a state folder, non-volatile variables persist there in the efivarfs layout.
  // more_devices (JSON objects, each led by a comma) follow the HII database.
  void StartPages(const std::string& variables = "[]", const std::filesystem::path& state_dir = {},
                  const std::string& more_devices = "") {
    sim::PlatformOptions options;
    options.state_dir = state_dir;
    platform_ =
        std::make_unique<sim::Platform>(sim::ParseMachine(R"({"devices": [{"kind": "hii-database"})" + more_devices +
                                                              R"(], "variables": )" + variables + "}",
                                                          "test.json"),
                                        options);
    spine::testing::AttachFirmware(*platform_);
    void* utilities = nullptr;
    ASSERT_EQ(Boot()->LocateProtocol(&EFI_DEVICE_PATH_UTILITIES_PROTOCOL_GUID, nullptr, &utilities), EFI_SUCCESS);
    gDriverCore.DevicePathUtilities = static_cast<EFI_DEVICE_PATH_UTILITIES_PROTOCOL*>(utilities);
    LocateHiiProtocols();
    ASSERT_EQ(InstallMaintenanceForms(nullptr, nullptr), EFI_SUCCESS);
    ASSERT_NE(gMaintenanceContext, nullptr);
    gPageOpcodes.EndOpcodes = AllocateOpcodeBuffer();
    gPageOpcodes.EndLabel = AppendLabelOpcode(gPageOpcodes.EndOpcodes);
    gPageOpcodes.EndLabel->ExtendOpCode = kIfrExtendLabel;
    gPageOpcodes.EndLabel->Number = kIfrEndLabelNumber;
    Context()->CurrentPageId = Context()->PreviousPageId = maint_form::Main;
  }
  void TearDown() override {
    RestoreSetVariable();
    ResetPageOpcodes();
    PlatformTest::TearDown();
  }

  MaintenanceContext* Context() { return gMaintenanceContext; }
  sim::HiiDatabase& Database() { return Platform().FirstDevice<sim::HiiDatabaseDevice>()->Database(); }
  EFI_RUNTIME_SERVICES* Runtime() { return Platform().SystemTable()->RuntimeServices; }

  void SetGlobal(const std::u16string& name, const Bytes& data) {
    ASSERT_EQ(Runtime()->SetVariable(name.c_str(), &EFI_GLOBAL_VARIABLE, 7, data.size(), data.data()), EFI_SUCCESS);
  }
  std::optional<Bytes> Global(const std::u16string& name) {
    const sim::Variable* variable = Platform().Variables().Find(name, EFI_GLOBAL_VARIABLE);
    if (variable == nullptr) return std::nullopt;
    return variable->data;
  }
  // Every variable of the store as name=hex, for "nothing changed" checks.
  std::vector<std::string> AllVariables() {
    std::vector<std::string> all;
    for (const sim::Variable& v : Platform().Variables().All())
      all.push_back(sim::Utf16ToUtf8(v.name) + "=" + forms_testing::HexText(v.data.data(), v.data.size()));
    return all;
  }

  // The n-th SetVariable call from now (1 = the next one) fails with EFI_DEVICE_ERROR.
  void FailSetVariableCall(int nth) {
    failing_ = nth;
    calls_ = 0;
    realSetVariable_ = Runtime()->SetVariable;
    self_ = this;
    Runtime()->SetVariable = &FailingSetVariable;
  }
  void RestoreSetVariable() {
    if (realSetVariable_ != nullptr && platform_) Runtime()->SetVariable = realSetVariable_;
    realSetVariable_ = nullptr;
  }

  // The en-US text of a string of the MaintForms package list.
  std::string TextOf(std::uint16_t id) {
    auto text = Database().Text(Context()->BmmHiiHandle, id, "en-US");
    return text ? sim::Utf16ToUtf8(*text) : "<string " + std::to_string(id) + ">";
  }

  // The installed MaintForms forms package.
  Bytes FormsPackage() {
    for (const auto& package : Database().Find(Context()->BmmHiiHandle)->packages)
      if (package.type == EFI_HII_PACKAGE_FORMS) return package.bytes;
    return {};
  }

  // The dynamic area of form `form` (between its start label and the end label), one
  // readable line per opcode.
  std::vector<std::string> Page(std::uint16_t form) {
    std::vector<std::string> lines;
    Bytes package = FormsPackage();
    bool inside = false;
    for (const auto& op : forms_testing::WalkFormsPackage(package.data(), package.size())) {
      if (op.form != form) continue;
      if (op.IsLabel()) {
        inside = op.Number() == form;
        continue;
      }
      if (inside) lines.push_back(Describe(op));
    }
    return lines;
  }

  // The stored questions of the dynamic area of form `form`.
  std::vector<StoredQuestion> StoredQuestions(std::uint16_t form) {
    std::vector<StoredQuestion> questions;
    Bytes package = FormsPackage();
    bool inside = false;
    for (const auto& op : forms_testing::WalkFormsPackage(package.data(), package.size())) {
      if (op.form != form) continue;
      if (op.IsLabel()) inside = op.Number() == form;
      else if (inside && IsQuestion(op.code) && op.U16(8) == kFormsVarStoreId)
        questions.push_back({op.U16(6), op.U16(10)});
    }
    return questions;
  }

  static bool IsQuestion(std::uint8_t code) {
    switch (code) {
      case EFI_IFR_ONE_OF_OP:
      case EFI_IFR_CHECKBOX_OP:
      case EFI_IFR_NUMERIC_OP:
      case EFI_IFR_STRING_OP:
      case EFI_IFR_ORDERED_LIST_OP:
      case EFI_IFR_ACTION_OP:
      case EFI_IFR_REF_OP: return true;
      default: return false;
    }
  }

  std::string Describe(const forms_testing::WalkedOpcode& op) {
    auto hex = [](unsigned value) {
      char text[16];
      std::snprintf(text, sizeof text, "0x%X", value);
      return std::string(text);
    };
    auto question = [&](const char* kind) {
      std::string line = std::string(kind) + " " + hex(op.U16(6)) + " '" + TextOf(op.U16(2)) + "'";
      if (op.U16(8) != 0) line += " @" + std::to_string(op.U16(10));
      if (op.U16(4) != op.U16(2)) line += " help '" + TextOf(op.U16(4)) + "'";
      if (op.bytes[12] != 0) line += " flags " + hex(op.bytes[12]);
      return line;
    };
    switch (op.code) {
      case EFI_IFR_SUBTITLE_OP: return "subtitle '" + TextOf(op.U16(2)) + "'";
      case EFI_IFR_ACTION_OP: return question("action");
      case EFI_IFR_REF_OP: return question("goto") + " -> " + hex(op.U16(13));
      case EFI_IFR_CHECKBOX_OP: return question("checkbox") + (op.bytes[13] != 0 ? " checked" : "");
      case EFI_IFR_STRING_OP:
        return question("string") + " " + std::to_string(op.bytes[13]) + ".." + std::to_string(op.bytes[14]);
      case EFI_IFR_NUMERIC_OP:
        return question("numeric") + " size " + hex(op.bytes[13]) + " " + std::to_string(op.U16(14)) + ".." +
               std::to_string(op.U16(16)) + " step " + std::to_string(op.U16(18)) + (op.bytes[1] & 0x80 ? " {" : "");
      case EFI_IFR_ONE_OF_OP: return question("oneof") + " size " + hex(op.bytes[13]) + " {";
      case EFI_IFR_ORDERED_LIST_OP: return question("orderedlist") + " max " + std::to_string(op.bytes[13]) + " {";
      case EFI_IFR_ONE_OF_OPTION_OP: {
        std::uint64_t value = 0;
        for (std::size_t i = 6; i < op.bytes.size(); ++i) value |= std::uint64_t{op.bytes[i]} << (8 * (i - 6));
        return "  option '" + TextOf(op.U16(2)) + "' = " + std::to_string(value) + " type " +
               std::to_string(op.bytes[5]) + ((op.bytes[4] & EFI_IFR_OPTION_DEFAULT) ? " default" : "");
      }
      case EFI_IFR_DEFAULT_OP: {
        std::uint64_t value = 0;
        for (std::size_t i = 5; i < op.bytes.size(); ++i) value |= std::uint64_t{op.bytes[i]} << (8 * (i - 5));
        return "  default " + std::to_string(value) + " type " + std::to_string(op.bytes[4]);
      }
      case EFI_IFR_END_OP: return "}";
      default: return "opcode " + hex(op.code);
    }
  }

 private:
  static EFI_STATUS EFIAPI FailingSetVariable(const CHAR16* name, const EFI_GUID* guid, UINT32 attributes, UINTN size,
                                              const void* data) {
    if (++self_->calls_ == self_->failing_) return EFI_DEVICE_ERROR;
    return self_->realSetVariable_(name, guid, attributes, size, data);
  }

  inline static PagesTest* self_ = nullptr;
  int failing_ = 0;
  int calls_ = 0;
  decltype(EFI_RUNTIME_SERVICES::SetVariable) realSetVariable_ = nullptr;
};

}  // namespace pages_testing
