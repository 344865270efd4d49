// fwsim var: lists, reads, writes and deletes the non-volatile variables of a state folder
// through the simulator's own variable store, so every write replaces the whole file
// (a temporary file renamed over it) and a shorter value never leaves an old tail behind.
#include <cstdio>
#include <string>

#include "sim/core/status_names.h"
#include "sim/machine/config_node.h"
#include "sim/runtime/variable_store.h"
#include "tools/fwsim/arguments.h"
#include "tools/fwsim/commands/command.h"

namespace fwsim {
namespace {

using nlohmann::json;

// Edits a state folder from the command line without building a machine. RunVar picks the action
// from the first positional argument; the action checks its own arguments, opens the folder
// through OpenState and works on the store inside StateFolder. Deleting is a store write of size
// 0, used by delete and by set when attributes change. Problems found here end with status 2,
// except a store answer of EFI_DEVICE_ERROR, which Check turns into status 1.
constexpr char kUsage[] =
    "usage: fwsim var list STATE\n"
    "       fwsim var get STATE NAME [GUID]\n"
    "       fwsim var set STATE NAME [GUID] --data BYTES [--attributes NV,BS,RT]\n"
    "       fwsim var delete STATE NAME [GUID]\n"
    "\n"
    "Reads and changes the non-volatile variables a state folder keeps (one efivarfs file\n"
    "per variable). GUID defaults to the global variable GUID\n"
    "8be4df61-93ca-11d2-aa0d-00e098032b8c.\n"
    "\n"
    "  list    one line per variable: name, GUID, attributes, size\n"
    "  get     the variable as a machine description's \"variables\" entry (JSON)\n"
    "  set     writes the variable whole: a temporary file renamed over the old one.\n"
    "          BYTES take the forms of the machine description: a hex string\n"
    "          (\"0500 0400\") or a JSON object such as '{\"u16\": [5, 4]}',\n"
    "          '{\"utf16z\": \"text\"}' or '{\"file\": \"data.bin\"}'. Attributes are names\n"
    "          (NV, BS, RT, HR) or a number; the default is NV,BS,RT. A variable stored with\n"
    "          other attributes is deleted first.\n"
    "  delete  removes the variable's file\n"
    "\n"
    "Why not efibootmgr or efivar on the folder: they rewrite a file in place without\n"
    "truncating it, as efivarfs allows, so a shorter value keeps the old tail\n"
    "(BootOrder 0005,0004 over 2001,2002,2004,0004,0005,3000 reads back as\n"
    "0005,0004,2001,2002,2004,0004,0005,3000). fwsim var, or deleting the file before\n"
    "writing it, does not.\n"
    "\n"
    "Exit status: 0 done, 1 the folder could not be written, 2 bad arguments, an unknown\n"
    "variable or a malformed state folder.";

struct AttributeName {
  const char* name;
  std::uint32_t bit;
};
// Serves both directions: AttributeList prints names in this order, and ParseAttributes accepts
// exactly these spellings.
constexpr AttributeName kAttributeNames[] = {{"NV", EFI_VARIABLE_NON_VOLATILE},
                                             {"BS", EFI_VARIABLE_BOOTSERVICE_ACCESS},
                                             {"RT", EFI_VARIABLE_RUNTIME_ACCESS},
                                             {"HR", EFI_VARIABLE_HARDWARE_ERROR_RECORD}};

// The state folder through the store fwsim boot uses, with limits wide enough for any
// variable a machine's store may have written.
struct StateFolder {
  // Must stay above store: members are built in the order of declaration, and the store's
  // constructor is given the instruments.
  sim::Instruments instruments;
  sim::VariableStore store;

  explicit StateFolder(const std::filesystem::path& folder)
      : store(instruments, {sim::kMaxByteValue, sim::kMaxByteValue}, folder) {}
};

// Only set passes must_exist as false and leaves a missing folder to the store. For the other
// actions a mistyped path is an error rather than an empty folder. The heap object keeps the store
// and its instruments at one address.
std::unique_ptr<StateFolder> OpenState(const std::string& folder, bool must_exist) {
  if (must_exist && !std::filesystem::is_directory(folder)) throw CommandError(2, folder + ": not a folder");
  try {
    return std::make_unique<StateFolder>(folder);
  } catch (const sim::StateError& error) {
    throw CommandError(2, error.what());
  }
}

json AttributeList(std::uint32_t attributes) {
  json names = json::array();
  for (const auto& [name, bit] : kAttributeNames)
    if (attributes & bit) names.push_back(name);
  // Bits without a name are kept as one hex string, so no set bit is lost: 0x7 gives NV, BS, RT,
  // and 0x27 gives NV, BS, RT, "0x20".
  std::uint32_t rest = attributes;
  for (const auto& named : kAttributeNames) rest &= ~named.bit;
  if (rest != 0) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", rest);
    names.push_back(text);
  }
  return names;
}

std::uint32_t ParseAttributes(const std::string& text) {
  // A leading digit decides for the number form, and numbers and names cannot be mixed: "7,BS"
  // leaves used at 1 of 4 characters and is refused.
  if (!text.empty() && text[0] >= '0' && text[0] <= '9') {
    try {
      std::size_t used = 0;
      // Base 0 takes the base from the prefix, so "7" and "0x7" mean the same. The limit below
      // matters where unsigned long has 64 bits.
      unsigned long value = std::stoul(text, &used, 0);
      if (used == text.size() && value <= 0xFFFFFFFFul) return static_cast<std::uint32_t>(value);
    } catch (const std::exception&) {
    }
    // Reached both when stoul throws and when the number is too large or has text after it, so all
    // these cases give one message.
    throw CommandError(2, "--attributes " + text + ": not a 32-bit number");
  }
  std::uint32_t attributes = 0;
  std::size_t start = 0;
  // With <=, an empty piece at the very end is looked at too. "NV," has size 3, so after "NV" the
  // loop runs once more at start 3, finds an empty name and refuses it; an empty text fails the
  // same way.
  while (start <= text.size()) {
    std::size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    const std::string name = text.substr(start, end - start);
    bool known = false;
    // The bits are combined with OR, so a repeated name changes nothing.
    for (const auto& named : kAttributeNames)
      if (name == named.name) attributes |= named.bit, known = true;
    if (!known) throw CommandError(2, "--attributes: unknown attribute \"" + name + "\" (NV, BS, RT, HR or a number)");
    start = end + 1;
  }
  return attributes;
}

// --data in the machine description's byte forms: JSON when it is an object or a quoted
// string, else the text itself as hex.
std::vector<std::uint8_t> ParseData(const std::string& text) {
  json value;
  const bool json_form = !text.empty() && (text[0] == '{' || text[0] == '"');
  if (json_form) {
    // The last argument turns parse exceptions off; bad JSON comes back as a discarded value
    // instead.
    value = json::parse(text, nullptr, false);
    if (value.is_discarded()) throw CommandError(2, "--data: not valid JSON");
  } else {
    // Plain text becomes a JSON string, so both forms go through the same Bytes() call: 0500 0400
    // with or without JSON quotes gives the same value.
    value = text;
  }
  try {
    return sim::ConfigNode(value, "--data").Bytes();
  } catch (const sim::MachineError& error) {
    throw CommandError(2, error.JsonPath() + ": " + error.Problem());
  }
}

struct VariableName {
  std::u16string name;
  EFI_GUID guid;
};

// The positions are action, STATE, NAME and GUID, so three or four are valid. Callers may read
// positional[1] as the folder after this has returned.
VariableName NameFrom(const ParsedArguments& parsed, const std::string& action) {
  if (parsed.positional.size() < 3 || parsed.positional.size() > 4)
    throw CommandError(2, "var " + action + " needs STATE NAME [GUID] (fwsim var --help)");
  auto name = sim::Utf8ToUtf16(parsed.positional[2]);
  if (!name || name->empty()) throw CommandError(2, "\"" + parsed.positional[2] + "\": not a variable name");
  EFI_GUID guid = EFI_GLOBAL_VARIABLE;
  if (parsed.positional.size() == 4) {
    auto parsed_guid = sim::ParseGuid(parsed.positional[3]);
    if (!parsed_guid) throw CommandError(2, "\"" + parsed.positional[3] + "\": not a GUID");
    guid = *parsed_guid;
  }
  return {*name, guid};
}

// The reference comes from the store, so callers must keep the state open while they use it.
const sim::Variable& Existing(const StateFolder& state, const VariableName& variable, const std::string& folder) {
  const sim::Variable* found = state.store.Find(variable.name, variable.guid);
  if (found == nullptr)
    throw CommandError(2, folder + ": no variable " + sim::VariableStore::FileName(variable.name, variable.guid));
  return *found;
}

int List(const ParsedArguments& parsed) {
  if (parsed.positional.size() != 2) throw CommandError(2, "var list needs STATE (fwsim var --help)");
  auto state = OpenState(parsed.positional[1], true);
  for (const auto& variable : state->store.All()) {
    std::string attributes;
    // Joined by commas in the way --attributes takes names, as in NV,BS,RT.
    for (const auto& name : AttributeList(variable.attributes))
      attributes += (attributes.empty() ? "" : ",") + name.get<std::string>();
    std::printf("%-24s %s  %-9s %zu bytes\n", sim::Utf16ToUtf8(variable.name).c_str(),
                sim::FormatGuid(variable.guid).c_str(), attributes.c_str(), variable.data.size());
  }
  return 0;
}

int Get(const ParsedArguments& parsed) {
  const VariableName name = NameFrom(parsed, "get");
  auto state = OpenState(parsed.positional[1], true);
  const sim::Variable& variable = Existing(*state, name, parsed.positional[1]);
  const json entry = {{"name", sim::Utf16ToUtf8(variable.name)},
                      {"guid", sim::FormatGuid(variable.guid)},
                      {"attributes", AttributeList(variable.attributes)},
                      {"data", sim::HexString(variable.data.data(), variable.data.size())}};
  std::printf("%s\n", entry.dump(2).c_str());
  return 0;
}

// A store answer other than success as a command error; write failures are status 1.
void Check(EFI_STATUS status, const std::string& what) {
  if (status == EFI_SUCCESS) return;
  // Separates a folder that could not be written from a request the store turned down.
  const bool folder_failed = status == EFI_DEVICE_ERROR;
  throw CommandError(folder_failed ? 1 : 2, what + ": the variable store refused it (" + sim::StatusName(status) + ")");
}

int Set(const ParsedArguments& parsed) {
  const VariableName name = NameFrom(parsed, "set");
  if (!parsed.Has("--data")) throw CommandError(2, "var set needs --data BYTES (fwsim var --help)");
  const std::vector<std::uint8_t> data = ParseData(parsed.Value("--data"));
  // A write of size 0 is how this command deletes, so empty data is stopped here; otherwise set
  // would remove the variable.
  if (data.empty()) throw CommandError(2, "--data: a variable cannot be empty (fwsim var delete removes one)");
  const std::uint32_t attributes = ParseAttributes(parsed.Value("--attributes", "NV,BS,RT"));
  // Names without NV, such as BS,RT (0x6), are refused before the folder is opened.
  if (!(attributes & EFI_VARIABLE_NON_VOLATILE))
    throw CommandError(2, "--attributes: a state folder keeps only non-volatile (NV) variables");
  auto state = OpenState(parsed.positional[1], false);
  const std::string file = sim::VariableStore::FileName(name.name, name.guid);
  // UEFI does not let a write change the attributes of a stored variable, so the old one is
  // deleted first, using its own attributes. With equal attributes the write simply replaces the
  // data.
  if (const sim::Variable* old = state->store.Find(name.name, name.guid); old && old->attributes != attributes)
    Check(state->store.Set(name.name.c_str(), &name.guid, old->attributes, 0, nullptr), "deleting " + file);
  Check(state->store.Set(name.name.c_str(), &name.guid, attributes, data.size(), data.data()), file);
  return 0;
}

int Delete(const ParsedArguments& parsed) {
  const VariableName name = NameFrom(parsed, "delete");
  auto state = OpenState(parsed.positional[1], true);
  const sim::Variable& variable = Existing(*state, name, parsed.positional[1]);
  // The delete passes the attributes found in the store, so the user need not give them. An
  // unknown variable has already ended in Existing with status 2.
  Check(state->store.Set(name.name.c_str(), &name.guid, variable.attributes, 0, nullptr),
        sim::VariableStore::FileName(name.name, name.guid));
  return 0;
}

int RunVar(const std::vector<std::string>& args) {
  ParsedArguments parsed = ParseArguments(args, {"--data", "--attributes"}, {});
  if (parsed.positional.empty()) throw CommandError(2, "var needs list, get, set or delete (fwsim var --help)");
  const std::string& action = parsed.positional[0];
  // Refused rather than ignored, so that a get or delete typed with --data does not look as if it
  // had stored something.
  if ((parsed.Has("--data") || parsed.Has("--attributes")) && action != "set")
    throw CommandError(2, "--data and --attributes belong to var set");
  if (action == "list") return List(parsed);
  if (action == "get") return Get(parsed);
  if (action == "set") return Set(parsed);
  if (action == "delete") return Delete(parsed);
  throw CommandError(2, "var: unknown action \"" + action + "\" (list, get, set or delete)");
}

FWSIM_COMMAND(var, "list, read, write or delete the variables of a state folder", kUsage, RunVar);

}  // namespace
}  // namespace fwsim
