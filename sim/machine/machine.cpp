/*
 * Turns a JSON machine description into a Machine. LoadMachineFile reads the bytes, ParseMachine
 * checks the shape, parses the text and sets the base folder, and ReadDocument fills the Machine
 * section by section through the Read helpers. Each helper reads a list entry into a local seed,
 * checks it and then appends it, so later entries can be compared with those already accepted. The
 * checks rely on Fail not returning: the code after them uses the values as valid.
 */
#include "sim/machine/machine.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "sim/console/key_names.h"
#include "sim/core/hex_text.h"
#include "sim/core/host_file.h"
#include "sim/machine/json_shape.h"
#include "uefi/tables.h"

namespace sim {
namespace {

using json = nlohmann::json;

// The string "global" is a shorthand for EFI_GLOBAL_VARIABLE; any other value goes to the node's
// own GUID reader. The type is tested first so that String() is called on strings only.
EFI_GUID VariableGuid(const ConfigNode& node) {
  if (node.Json().is_string() && node.String() == "global") return EFI_GLOBAL_VARIABLE;
  return node.Guid();
}

// Takes either a raw 32-bit number or a list of names that are ORed together: ["NV", "BS"] gives 1
// | 2 = 3. Repeating a name changes nothing. An empty list gives 0, which ReadVariables then
// refuses because BS is missing.
std::uint32_t VariableAttributes(const ConfigNode& node) {
  if (!node.IsArray()) return static_cast<std::uint32_t>(node.Unsigned(0xFFFFFFFF));
  std::uint32_t attributes = 0;
  for (const auto& item : node.Items()) {
    std::string name = item.String();
    if (name == "NV") attributes |= EFI_VARIABLE_NON_VOLATILE;
    else if (name == "BS") attributes |= EFI_VARIABLE_BOOTSERVICE_ACCESS;
    else if (name == "RT") attributes |= EFI_VARIABLE_RUNTIME_ACCESS;
    else item.Fail("unknown attribute \"" + name + "\" (NV, BS or RT)");
  }
  return attributes;
}

void ReadVariables(const ConfigNode& list, Machine& machine) {
  // A variable is identified by GUID and name together, so the same name under two GUIDs is two
  // variables. The GUID is kept as text, which gives the set something it can order.
  std::set<std::pair<std::string, std::u16string>> seen;
  for (const auto& entry : list.Items()) {
    entry.AllowOnly({"name", "guid", "attributes", "data", "read_only"});
    VariableSeed seed;
    seed.name = entry["name"].Utf16();
    if (seed.name.empty()) entry["name"].Fail("a variable name cannot be empty");
    // UEFI variable names end at the first NUL, so one inside the name would cut it short.
    for (char16_t c : seed.name)
      if (c == 0) entry["name"].Fail("a variable name cannot contain NUL");
    seed.guid = entry.Get("guid") ? VariableGuid(entry["guid"]) : EFI_GLOBAL_VARIABLE;
    seed.attributes = entry.Get("attributes")
                          ? VariableAttributes(entry["attributes"])
                          : EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
    constexpr std::uint32_t kSeedable =
        EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
    // NV with RT but no BS (1 | 4 = 5) fails the second test, and any bit outside the three fails
    // the first. The default has all three and passes, so the failure is only reached when the
    // entry gives its own attributes.
    if ((seed.attributes & ~kSeedable) != 0 || !(seed.attributes & EFI_VARIABLE_BOOTSERVICE_ACCESS))
      entry["attributes"].Fail("a seeded variable needs BS and may add NV and RT, nothing else");
    seed.data = entry["data"].Bytes();
    if (seed.data.empty()) entry["data"].Fail("a variable cannot be empty");
    seed.read_only = entry.BoolOr("read_only", false);
    if (!seen.emplace(FormatGuid(seed.guid), seed.name).second) entry["name"].Fail("variable listed twice");
    machine.variables.push_back(std::move(seed));
  }
}

// The seeds must be what the store itself could hold: each variable within the largest
// size, and the variables of each kind (non-volatile, volatile) within the storage.
void CheckSeedsFit(const ConfigNode& list, const Machine& machine) {
  const VariableStoreSettings& limits = machine.variable_store;
  std::uint64_t used[2] = {0, 0};
  // ReadVariables appends one seed per list item, in order, so items[i] is the source of
  // machine.variables[i] and errors can point at it. Skipping or reordering seeds there would
  // break this pairing.
  auto items = list.Items();
  for (std::size_t i = 0; i < machine.variables.size(); ++i) {
    const VariableSeed& seed = machine.variables[i];
    // Two bytes per UTF-16 unit, with one more unit for the terminating NUL. An 8-character name
    // with 100 bytes of data takes (8 + 1) * 2 + 100 = 118 bytes.
    std::uint64_t footprint = (seed.name.size() + 1) * 2 + seed.data.size();
    if (footprint > limits.max_variable_bytes)
      items[i].Fail("name and data take " + std::to_string(footprint) + " bytes, more than max_variable_bytes (" +
                    std::to_string(limits.max_variable_bytes) + ")");
    const bool non_volatile = seed.attributes & EFI_VARIABLE_NON_VOLATILE;
    // A non-volatile variable is a file "<Name>-<guid>" in the state folder ('/' and
    // '%' written as three characters), and a file name has at most 255 bytes.
    std::string file_name = Utf16ToUtf8(seed.name);
    std::size_t escaped =
        std::count(seed.name.begin(), seed.name.end(), u'/') + std::count(seed.name.begin(), seed.name.end(), u'%');
    // Each escaped character grows from one byte to three, hence two extra. The 37 is the dash and
    // the 36 characters of the GUID text. A plain ASCII name of 218 characters just fits (218 + 37
    // = 255), and one of 219 does not. Volatile variables are exempt.
    if (non_volatile && file_name.size() + 2 * escaped + 37 > 255)
      items[i]["name"].Fail("too long for the file that keeps it in the state folder (255 bytes with \"-<guid>\")");
    // Two separate running totals, each held to the full nv_storage_bytes. The current variable is
    // added before the test, so the error names the first one that no longer fits.
    std::uint64_t& kind = used[non_volatile ? 1 : 0];
    kind += footprint;
    if (kind > limits.nv_storage_bytes)
      items[i].Fail("the variables up to this one take " + std::to_string(kind) +
                    " bytes, more than nv_storage_bytes (" + std::to_string(limits.nv_storage_bytes) + ")");
  }
}

void ReadPcds(const ConfigNode& list, Machine& machine) {
  // Token numbers need to be unique only within their space, so the key is the pair.
  std::set<std::pair<std::string, std::uint64_t>> seen;
  for (const auto& entry : list.Items()) {
    entry.AllowOnly({"space", "token", "type", "value", "max_size"});
    PcdSeed seed;
    seed.space = entry["space"].Guid();
    seed.token = entry["token"].Unsigned();
    if (seed.token == 0) entry["token"].Fail("token 0 is reserved (it starts and ends token walks)");
    std::string type = entry["type"].String();
    auto value = entry["value"];
    // Reads an integer of the given width and stores it low byte first: a u16 of 0x1234 becomes
    // the bytes 0x34, 0x12. The maximum size equals the width, as integer PCDs have a fixed
    // length.
    auto integer = [&](PcdType pcd_type, unsigned width) {
      seed.type = pcd_type;
      // Width 8 is handled apart because shifting a 64-bit value by 64 is undefined. For width 2
      // the limit is (1 << 16) - 1 = 65535.
      std::uint64_t max = width == 8 ? UINT64_MAX : (1ULL << (8 * width)) - 1;
      std::uint64_t number = value.Unsigned(max);
      for (unsigned i = 0; i < width; ++i) seed.value.push_back(static_cast<std::uint8_t>(number >> (8 * i)));
      seed.max_size = width;
    };
    if (type == "u8") integer(PcdType::U8, 1);
    else if (type == "u16") integer(PcdType::U16, 2);
    else if (type == "u32") integer(PcdType::U32, 4);
    else if (type == "u64") integer(PcdType::U64, 8);
    else if (type == "bool") {
      seed.type = PcdType::Bool;
      seed.value = {static_cast<std::uint8_t>(value.Bool() ? 1 : 0)};
      seed.max_size = 1;
    } else if (type == "ptr") {
      seed.type = PcdType::Pointer;
      seed.value = value.Bytes();
      // Without max_size the value's own length is the maximum. A given max_size may exceed the
      // value's length but not fall below it.
      seed.max_size = entry.UnsignedOr("max_size", seed.value.size(), 1 << 20);
      if (seed.max_size < seed.value.size()) entry["max_size"].Fail("smaller than the value");
    } else {
      entry["type"].Fail("unknown PCD type \"" + type + "\" (u8, u16, u32, u64, bool or ptr)");
    }
    if (type != "ptr" && entry.Has("max_size")) entry["max_size"].Fail("only ptr PCDs have a maximum size");
    if (!seen.emplace(FormatGuid(seed.space), seed.token).second) entry["token"].Fail("PCD listed twice");
    machine.pcds.push_back(std::move(seed));
  }
}

// A bank is bytes (up to 256) or an object of index -> value.
std::vector<std::uint8_t> CmosBank(const ConfigNode& node) {
  std::vector<std::uint8_t> bank(256, 0);
  // An object is read as an index map only when its first key starts with a digit; other objects,
  // and the empty one, go to Bytes(). Looking at one key is enough, since nlohmann::json keeps
  // keys sorted and digits sort before letters.
  bool index_map =
      node.IsObject() && !node.Json().empty() && std::isdigit(static_cast<unsigned char>(node.Json().begin().key()[0]));
  if (index_map) {
    for (const auto& [key, value] : node.Members()) {
      json key_json = key;
      // The key is wrapped as a JSON value so that it goes through the same number reader as other
      // figures, with the entry's path for errors. The 0xFF limit is what keeps the index inside
      // the 256-byte bank.
      std::uint64_t index = ConfigNode(key_json, value.Path()).Unsigned(0xFF);
      bank[index] = static_cast<std::uint8_t>(value.Unsigned(0xFF));
    }
    return bank;
  }
  auto bytes = node.Bytes();
  if (bytes.size() > 256) node.Fail("a CMOS bank holds 256 bytes");
  // Input shorter than the bank fills its start and leaves the rest 0.
  std::copy(bytes.begin(), bytes.end(), bank.begin());
  return bank;
}

void ReadWindows(const ConfigNode& list, Machine& machine) {
  for (const auto& entry : list.Items()) {
    entry.AllowOnly({"name", "base", "size", "data", "fill", "read_only"});
    WindowSeed seed;
    seed.name = entry["name"].String();
    seed.base = entry["base"].Unsigned();
    std::uint64_t fill = entry.UnsignedOr("fill", 0, 0xFF);
    if (auto data = entry.Get("data")) seed.bytes = data->Bytes();
    // With data alone, the window is exactly as long as the data. With neither data nor size this
    // yields 0, which the next check refuses.
    std::uint64_t size = entry.UnsignedOr("size", seed.bytes.size(), 256ULL << 20);
    if (size == 0) entry.Fail("a window needs a size or data");
    if (seed.bytes.size() > size) entry["data"].Fail("longer than the window's size");
    // Unsigned addition wraps to a small number, which is how an overflow shows. A window ending
    // exactly at 2^64 wraps to 0 and is refused too. The overlap test below adds base and size
    // again and needs this check first.
    if (seed.base + size < seed.base) entry["base"].Fail("the window wraps around the address space");
    // Only the bytes after the data get the fill value: 4 bytes of data in a window of 16 leave 12
    // filled. The length check above ensures that this never cuts data off.
    seed.bytes.resize(size, static_cast<std::uint8_t>(fill));
    seed.read_only = entry.BoolOr("read_only", false);
    // Ranges are half-open, so windows at 0x1000 and 0x2000, each of 0x1000 bytes, touch without
    // overlapping.
    for (const auto& other : machine.memory_windows)
      if (seed.base < other.base + other.bytes.size() && other.base < seed.base + size)
        entry["base"].Fail("overlaps window \"" + other.name + "\"");
    machine.memory_windows.push_back(std::move(seed));
  }
}

void ReadMemorySpace(const ConfigNode& list, Machine& machine) {
  for (const auto& entry : list.Items()) {
    entry.AllowOnly({"base", "length", "type", "capabilities", "attributes"});
    GcdSeed seed;
    seed.base = entry["base"].Unsigned();
    seed.length = entry["length"].Unsigned();
    if (seed.length == 0) entry["length"].Fail("cannot be 0");
    // The first comparison catches a sum that wraps past 64 bits, which the second could miss. The
    // end may equal 2^48: base 0xFFFFFFFFF000 with length 0x1000 is accepted.
    if (seed.base + seed.length < seed.base || seed.base + seed.length > (1ULL << 48))
      entry["length"].Fail("the range goes beyond the 48-bit physical address space");
    std::string type = entry["type"].String();
    if (type == "system") seed.type = GcdType::SystemMemory;
    else if (type == "mmio") seed.type = GcdType::MemoryMappedIo;
    else if (type == "reserved") seed.type = GcdType::Reserved;
    else if (type == "persistent") seed.type = GcdType::Persistent;
    else entry["type"].Fail("unknown memory space type \"" + type + "\" (system, mmio, reserved, persistent)");
    seed.capabilities = entry.UnsignedOr("capabilities", 0);
    seed.attributes = entry.UnsignedOr("attributes", 0);
    // Attributes must be a subset of the capabilities. As capabilities default to 0, an entry that
    // sets attributes has to list capabilities as well.
    if ((seed.attributes & ~seed.capabilities) != 0) entry["attributes"].Fail("attributes outside the capabilities");
    for (const auto& other : machine.memory_space)
      if (seed.base < other.base + other.length && other.base < seed.base + seed.length)
        entry["base"].Fail("overlaps another memory space range");
    machine.memory_space.push_back(seed);
  }
}

void ReadImages(const ConfigNode& list, Machine& machine) {
  for (const auto& entry : list.Items()) {
    ImageSeed seed;
    // An image is either a bare name or an object that may add a list of GUIDs; the bare form
    // leaves depex empty.
    if (entry.Json().is_string()) {
      seed.name = entry.String();
    } else {
      entry.AllowOnly({"name", "depex"});
      seed.name = entry["name"].String();
      if (auto depex = entry.Get("depex"))
        for (const auto& guid : depex->Items()) seed.depex.push_back(guid.Guid());
    }
    if (seed.name.empty()) entry.Fail("an image needs a name");
    machine.images.push_back(std::move(seed));
  }
}

void ReadConsole(const ConfigNode& node, Machine& machine) {
  node.AllowOnly({"columns", "rows", "keys", "input_wait_ms"});
  // If absent, the value already in the Machine stays. The cap is one day, 86,400,000 ms.
  machine.console.input_wait_ms = node.UnsignedOr("input_wait_ms", machine.console.input_wait_ms, 24ull * 3600 * 1000);
  machine.console.columns = static_cast<std::uint32_t>(node.UnsignedOr("columns", 80, 1000));
  machine.console.rows = static_cast<std::uint32_t>(node.UnsignedOr("rows", 25, 1000));
  if (machine.console.columns < 1 || machine.console.rows < 1) node.Fail("the console needs at least one cell");
  if (auto keys = node.Get("keys")) {
    for (const auto& key : keys->Items()) {
      auto code = ParseKeyName(key.String());
      if (!code) key.Fail("unknown key \"" + key.String() + "\"");
      machine.console.keys.push_back(*code);
    }
  }
}

// Unlike the other list readers, this one has no AllowOnly: keys besides "kind" and "name" pass
// unchecked here.
void ReadDevices(const ConfigNode& list, Machine& machine) {
  std::set<std::string> names;
  auto items = list.Items();
  for (std::size_t i = 0; i < items.size(); ++i) {
    const auto& entry = items[i];
    DeviceSeed seed;
    seed.kind = entry["kind"].String();
    // The default name uses the position in the whole list, not a count per kind: a "uart" that is
    // third in the list becomes "uart2".
    seed.name = entry.StringOr("name", seed.kind + std::to_string(i));
    seed.json_path = entry.Path();
    if (!names.insert(seed.name).second) {
      // A default name can also clash with one given to an earlier device. The entry then has no
      // "name" to point at, so the error goes to the entry itself.
      if (entry.Has("name")) entry["name"].Fail("device name \"" + seed.name + "\" used twice");
      entry.Fail("device name \"" + seed.name + "\" used twice");
    }
    machine.devices.push_back(std::move(seed));
  }
}

// The board-time figures a machine overrides; times may be 0 (that cost is not charged),
// the flash geometry may not. An hour per operation, or a MiB per page or sector, is
// the most any figure may say.
void ReadCosts(const ConfigNode& costs, BoardCosts& figures) {
  constexpr std::uint64_t kLongestCostNs = 3600ull * 1'000'000'000;
  constexpr std::uint64_t kLargestFlashUnit = 1ull << 20;
  // Ties a JSON key to a BoardCosts member through a member pointer, so one loop can read every
  // figure. A new figure needs a row in the table and its key in the AllowOnly list; without the
  // latter its key is not among those allowed.
  struct Figure {
    const char* key;
    std::uint64_t BoardCosts::*field;
    bool size;
  };
  static constexpr Figure kFigures[] = {
      {"smi_round_trip_ns", &BoardCosts::smi_round_trip_ns, false},
      {"flash_page_program_ns", &BoardCosts::flash_page_program_ns, false},
      {"flash_page_bytes", &BoardCosts::flash_page_bytes, true},
      {"flash_first_byte_program_ns", &BoardCosts::flash_first_byte_program_ns, false},
      {"flash_next_byte_program_ns", &BoardCosts::flash_next_byte_program_ns, false},
      {"flash_sector_erase_ns", &BoardCosts::flash_sector_erase_ns, false},
      {"flash_sector_bytes", &BoardCosts::flash_sector_bytes, true},
      {"variable_record_header_bytes", &BoardCosts::variable_record_header_bytes, false},
      {"boot_service_call_ns", &BoardCosts::boot_service_call_ns, false},
  };
  costs.AllowOnly({"smi_round_trip_ns", "flash_page_program_ns", "flash_page_bytes", "flash_first_byte_program_ns",
                   "flash_next_byte_program_ns", "flash_sector_erase_ns", "flash_sector_bytes",
                   "variable_record_header_bytes", "boot_service_call_ns"});
  for (const Figure& figure : kFigures) {
    // The current figure is passed as the default, so a key that is left out keeps the board's
    // value.
    figures.*figure.field =
        costs.UnsignedOr(figure.key, figures.*figure.field, figure.size ? kLargestFlashUnit : kLongestCostNs);
    if (figure.size && costs.Has(figure.key) && figures.*figure.field == 0)
      costs[figure.key].Fail("a flash page or sector of 0 bytes holds nothing");
  }
}

void ReadDocument(const ConfigNode& root, Machine& machine) {
  root.AllowOnly({"name", "description", "firmware", "time", "variable_store", "variables", "boot_mode", "hobs", "pcds",
                  "cmos", "memory_windows", "memory_space", "images", "configuration_tables", "console", "boot",
                  "devices", "costs", "bus"});
  machine.name = root.StringOr("name", machine.file_name);
  if (auto firmware = root.Get("firmware")) {
    firmware->AllowOnly({"vendor", "revision", "secure_boot", "setup_mode", "os_indications_supported",
                         "boot_option_support"});
    machine.firmware_vendor = firmware->StringOr("vendor", machine.firmware_vendor);
    machine.firmware_revision = static_cast<std::uint32_t>(firmware->UnsignedOr("revision", 0x10000, 0xFFFFFFFF));
    FirmwareVariables& published = machine.firmware_variables;
    published.secure_boot = firmware->BoolOr("secure_boot", false);
    // Setup mode defaults to the opposite of secure boot: with neither key given it is true, and
    // with only secure_boot set it is false. The conflict below therefore arises only when the
    // document sets setup_mode itself.
    published.setup_mode = firmware->BoolOr("setup_mode", !published.secure_boot);
    // Secure boot is enforced only in user mode, once a platform key is enrolled.
    if (published.secure_boot && published.setup_mode)
      (*firmware)["setup_mode"].Fail("cannot be true while secure_boot is (secure boot runs in user mode)");
    published.os_indications_supported = firmware->UnsignedOr("os_indications_supported", 0);
    published.boot_option_support =
        static_cast<std::uint32_t>(firmware->UnsignedOr("boot_option_support", 0, 0xFFFFFFFF));
  }
  if (auto time = root.Get("time")) {
    machine.base_time = time->String();
    int year, month, day, hour, minute, second;
    char tail;
    // Exactly six conversions must succeed. The final %c is there to catch trailing text:
    // "2024-05-01T08:00:00Z" makes seven and is refused, while a time without seconds makes only
    // five.
    if (std::sscanf(machine.base_time.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &year, &month, &day, &hour, &minute,
                    &second, &tail) != 6 ||
        year < 1900 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 ||
        second > 59)
      time->Fail("expected a time such as \"2024-05-01T08:00:00\"");
  }
  // Has to be read before the variables, because CheckSeedsFit measures them against these limits.
  if (auto store = root.Get("variable_store")) {
    store->AllowOnly({"nv_storage_bytes", "max_variable_bytes"});
    machine.variable_store.nv_storage_bytes =
        store->UnsignedOr("nv_storage_bytes", machine.variable_store.nv_storage_bytes);
    machine.variable_store.max_variable_bytes =
        store->UnsignedOr("max_variable_bytes", machine.variable_store.max_variable_bytes);
    for (const char* limit : {"nv_storage_bytes", "max_variable_bytes"})
      if (store->Has(limit) && (*store)[limit].Unsigned() == 0)
        (*store)[limit].Fail("a store of 0 bytes holds nothing");
  }
  if (auto variables = root.Get("variables")) {
    ReadVariables(*variables, machine);
    CheckSeedsFit(*variables, machine);
  }
  machine.boot_mode = static_cast<std::uint32_t>(root.UnsignedOr("boot_mode", 0, 0xFFFFFFFF));
  if (auto hobs = root.Get("hobs")) {
    for (const auto& entry : hobs->Items()) {
      entry.AllowOnly({"guid", "data"});
      auto data = entry.Get("data");
      machine.hobs.push_back({entry["guid"].Guid(), data ? data->Bytes() : std::vector<std::uint8_t>{}});
      // The length field of a HOB is 16 bits wide, which bounds the data: 65535 - 24 - 7 = 65504
      // bytes at most. Data may be left out, which gives an empty HOB that passes.
      if (machine.hobs.back().data.size() > 0xFFFF - 24 - 7) entry["data"].Fail("too long for one HOB");
    }
  }
  if (auto pcds = root.Get("pcds")) ReadPcds(*pcds, machine);
  // Both banks start as 256 zero bytes, so a bank the document leaves out still has its full size.
  machine.cmos = {std::vector<std::uint8_t>(256, 0), std::vector<std::uint8_t>(256, 0)};
  if (auto cmos = root.Get("cmos")) {
    cmos->AllowOnly({"bank0", "bank1"});
    if (auto bank = cmos->Get("bank0")) machine.cmos[0] = CmosBank(*bank);
    if (auto bank = cmos->Get("bank1")) machine.cmos[1] = CmosBank(*bank);
  }
  if (auto windows = root.Get("memory_windows")) ReadWindows(*windows, machine);
  if (auto space = root.Get("memory_space")) ReadMemorySpace(*space, machine);
  if (auto images = root.Get("images")) ReadImages(*images, machine);
  if (auto tables = root.Get("configuration_tables")) {
    for (const auto& entry : tables->Items()) {
      entry.AllowOnly({"guid", "data"});
      machine.configuration_tables.push_back({entry["guid"].Guid(), entry["data"].Bytes()});
    }
  }
  if (auto console = root.Get("console")) ReadConsole(*console, machine);
  if (auto boot = root.Get("boot")) {
    boot->AllowOnly({"exit_boot_services", "maintenance", "load_options"});
    machine.exit_boot_services = boot->BoolOr("exit_boot_services", false);
    machine.boot_maintenance = boot->BoolOr("maintenance", false);
    machine.boot_load_options = boot->BoolOr("load_options", false);
  }
  if (auto devices = root.Get("devices")) ReadDevices(*devices, machine);
  if (auto costs = root.Get("costs")) ReadCosts(*costs, machine.costs);
  if (auto bus = root.Get("bus")) {
    bus->AllowOnly({"unclaimed_memory"});
    // A "bus" object without this key means "all-ones". The text is checked before the comparison
    // below, so a misspelt choice is reported and not taken as "all-ones".
    const std::string unclaimed = bus->StringOr("unclaimed_memory", "all-ones");
    if (unclaimed != "all-ones" && unclaimed != "end-run")
      (*bus)["unclaimed_memory"].Fail("expected \"all-ones\" or \"end-run\"");
    machine.unclaimed_memory_ends_run = unclaimed == "end-run";
  }
}

// "[json.exception.parse_error.101] parse error at line 3, column 5: syntax error ..." ->
// "line 3, column 5: syntax error ...".
std::string ParseProblem(const json::parse_error& error) {
  std::string text = error.what();
  auto at = text.find(" at line ");
  // Adding 4 skips " at " and keeps "line". If no position is found, the text after the first ": "
  // is used, or the whole message if there is none.
  if (at != std::string::npos) return text.substr(at + 4);
  auto colon = text.find(": ");
  return colon == std::string::npos ? text : text.substr(colon + 2);
}

}  // namespace

Machine ParseMachine(const std::string& text, std::string file_name, std::filesystem::path base_folder) {
  Machine machine;
  machine.file_name = std::move(file_name);
  machine.base_folder = base_folder;
  CheckJsonShape(text);
  try {
    machine.document = json::parse(text);
  } catch (const json::parse_error& error) {
    // parse_error derives from json::exception, so its handler has to stay ahead of the general
    // one.
    throw MachineError("/", "not valid JSON: " + ParseProblem(error));
  } catch (const json::exception& error) {
    // A number too large for a double ("1e999"), which the reader reports apart.
    std::string text = error.what();
    // Drops the bracketed exception id, "[json.exception...] ", from the front and keeps the whole
    // message if there is none.
    throw MachineError("/", "not valid JSON: " +
                                text.substr(text.find("] ") == std::string::npos ? 0 : text.find("] ") + 2));
  }
  if (!machine.document.is_object()) throw MachineError("/", "expected an object at the top");
  // The base folder is static state of ConfigNode, not part of a node. The earlier value is put
  // back both on success and when ReadDocument throws, so a failed description does not leave its
  // folder set for later readers.
  std::string previous_base = ConfigNode::BaseFolder();
  ConfigNode::SetBaseFolder(base_folder.string());
  try {
    ReadDocument(ConfigNode(machine.document, ""), machine);
  } catch (...) {
    ConfigNode::SetBaseFolder(previous_base);
    throw;
  }
  ConfigNode::SetBaseFolder(previous_base);
  return machine;
}

Machine LoadMachineFile(const std::filesystem::path& file) {
  HostFileRead read = ReadHostFile(file, kMaxMachineFileBytes);
  // A non-empty problem text is the sign of a failed read, so it is tested before the bytes are
  // used.
  if (!read.problem.empty()) throw MachineError("/", "cannot read the file: " + read.problem);
  std::string text(read.bytes.begin(), read.bytes.end());
  std::filesystem::path folder = file.parent_path();
  // A bare file name such as "machine.json" has an empty parent path, which is replaced by the
  // current folder. The file's path also becomes the machine's name if the document gives none.
  return ParseMachine(text, file.string(), folder.empty() ? std::filesystem::path(".") : folder);
}

}  // namespace sim
