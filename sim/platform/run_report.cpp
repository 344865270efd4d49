// The run report of a platform: everything worth checking after a run, as JSON.
#include <cstdio>
#include <iterator>

#include "sim/boot_services/boot_services.h"
#include "sim/buses/cmos.h"
#include "sim/buses/pm_timer.h"
#include "sim/buses/post_code_port.h"
#include "sim/buses/system_bus.h"
#include "sim/console/text_console.h"
#include "sim/core/hex_text.h"
#include "sim/core/status_names.h"
#include "sim/pi/dxe_services.h"
#include "sim/pi/pcd_database.h"
#include "sim/platform/decision_trace.h"
#include "sim/platform/leak_report.h"
#include "sim/platform/modelled_time_record.h"
#include "sim/platform/platform.h"
#include "sim/runtime/order_list_check.h"
#include "sim/runtime/variable_store.h"

namespace sim {
namespace {

using json = nlohmann::json;

// `digits` is a minimum width, filled with zeros, so Hex(0x3f8, 4) gives "0x03f8" while a value
// with more digits than that is printed in full. The buffer holds the prefix, up to 29 digits and
// the terminator; snprintf cuts off anything longer.
std::string Hex(std::uint64_t value, int digits) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%0*llx", digits, static_cast<unsigned long long>(value));
  return text;
}
using sim::Hex;  // and the one of hex_text.h, without a width

// There is no default case, so a compiler that warns about unhandled enumerators points here when
// a kind is added. The empty string after the switch answers for a value outside the enumeration.
const char* AccessKind(BusAccess::Kind kind) {
  switch (kind) {
    case BusAccess::Kind::PortRead: return "port read";
    case BusAccess::Kind::PortWrite: return "port write";
    case BusAccess::Kind::MemoryRead: return "memory read";
    case BusAccess::Kind::MemoryWrite: return "memory write";
  }
  return "";
}

// Port addresses are 16 bits wide and get four digits, memory addresses at least eight. The value
// gets two digits for each byte of the access, so a two-byte access with the value 0x12 shows
// "0x0012".
json Access(const BusAccess& access) {
  bool port = access.kind == BusAccess::Kind::PortRead || access.kind == BusAccess::Kind::PortWrite;
  return {{"kind", AccessKind(access.kind)},
          {"address", Hex(access.address, port ? 4 : 8)},
          {"width", access.width},
          {"value", Hex(access.value, static_cast<int>(access.width * 2))}};
}

// Long access logs keep their first entries; the count tells how many there were.
constexpr std::size_t kListedAccesses = 200;

// "count" covers all accesses that pass the filter, not just the listed ones: 250 matching writes
// give a count of 250 and 200 entries. With `writes_only` set, reads are neither listed nor
// counted.
json AccessList(const std::vector<BusAccess>& accesses, bool writes_only) {
  json list = json::array();
  std::size_t count = 0;
  for (const auto& access : accesses) {
    bool write = access.kind == BusAccess::Kind::PortWrite || access.kind == BusAccess::Kind::MemoryWrite;
    if (writes_only && !write) continue;
    // The comparison uses the count before the increment, so entries 0 to 199 are listed. The
    // increment has to stay in the condition, because it must also happen for accesses that are no
    // longer listed.
    if (count++ < kListedAccesses) list.push_back(Access(access));
  }
  return {{"count", count}, {"first", list}};
}

const char* PcdTypeName(PcdType type) {
  switch (type) {
    case PcdType::U8: return "u8";
    case PcdType::U16: return "u16";
    case PcdType::U32: return "u32";
    case PcdType::U64: return "u64";
    case PcdType::Bool: return "bool";
    case PcdType::Pointer: return "ptr";
  }
  return "";
}

// The type is the index into the table, so the names must stand in the order of the
// EFI_MEMORY_TYPE values: type 7 is "EfiConventionalMemory". The assertion stops the build when
// the number of types changes, but it does not notice two names that are swapped.
std::string MemoryTypeName(UINT32 type) {
  // clang-format off
  static constexpr const char* kNames[] = {
      "EfiReservedMemoryType", "EfiLoaderCode",        "EfiLoaderData",          "EfiBootServicesCode",
      "EfiBootServicesData",   "EfiRuntimeServicesCode", "EfiRuntimeServicesData", "EfiConventionalMemory",
      "EfiUnusableMemory",     "EfiACPIReclaimMemory", "EfiACPIMemoryNVS",       "EfiMemoryMappedIO",
      "EfiMemoryMappedIOPortSpace", "EfiPalCode",      "EfiPersistentMemory",    "EfiUnacceptedMemoryType"};
  // clang-format on
  static_assert(std::size(kNames) == EfiMaxMemoryType);
  // Types past the table, such as the ranges UEFI leaves to OEMs and OS loaders, have no name and
  // appear as their number: 0x80000000 becomes "0x80000000".
  return type < std::size(kNames) ? kNames[type] : Hex(type, 8);
}

// Pages per memory type in the map GetMemoryMap reports now. Addresses are left out:
// pool and images sit wherever the host put them, so only the amounts repeat run to run.
json MapPages(const std::vector<EFI_MEMORY_DESCRIPTOR>& map) {
  json pages = json::object();
  for (const EFI_MEMORY_DESCRIPTOR& descriptor : map) {
    // Indexing with a new key inserts a null entry, which the next line counts as zero. Two
    // descriptors of the same type with 10 and 5 pages therefore add up to 15 under one name.
    json& entry = pages[MemoryTypeName(descriptor.Type)];
    entry = (entry.is_null() ? 0 : entry.get<UINT64>()) + descriptor.NumberOfPages;
  }
  return pages;
}

json VariableList(const std::vector<Variable>& list) {
  json variables = json::array();
  for (const auto& variable : list)
    variables.push_back({{"name", Utf16ToUtf8(variable.name)},
                         {"guid", FormatGuid(variable.guid)},
                         {"attributes", Hex(variable.attributes, 8)},
                         {"data", HexString(variable.data.data(), variable.data.size())}});
  return variables;
}

// "failure" is written only for runs that have a failure text, so a reader of the report has to
// test for the key rather than for an empty string.
json ImageList(const std::vector<ImageRun>& runs) {
  json images = json::array();
  for (const auto& run : runs) {
    images.push_back({{"name", run.name}, {"status", StatusName(run.status)}, {"started_ns", run.started_ns}});
    if (!run.failure.empty()) images.back()["failure"] = run.failure;
  }
  return images;
}

// The reset type is written as its EFI_RESET_TYPE number, so a cold reset shows as 0, while the
// status is written by name.
json ResetList(const std::vector<ResetRecord>& records) {
  json resets = json::array();
  for (const auto& reset : records)
    resets.push_back({{"type", static_cast<int>(reset.type)},
                      {"status", StatusName(reset.status)},
                      {"data", HexString(reset.data.data(), reset.data.size())},
                      {"time_ns", reset.time_ns}});
  return resets;
}

// The offset goes through the one-argument Hex. The using declaration near the top makes that
// possible; without it the two-argument Hex of this namespace would hide the other.
json FaultList(const std::vector<FaultRecord>& records) {
  json faults = json::array();
  for (const auto& fault : records)
    faults.push_back(
        {{"image", fault.image}, {"offset", Hex(fault.offset)}, {"kind", fault.kind}, {"time_ns", fault.time_ns}});
  return faults;
}

// What PE image code trapped since `before` (the platform's start).
json TrapsSince(const TrapCounts& before) {
  // The counters are read without naming a platform, so they may already hold earlier traps.
  // Subtracting the snapshot leaves this run's share: 120 port reads before and 150 now are
  // reported as 30.
  const TrapCounts traps = PrivilegedTrapCounts();
  return {{"port_reads", traps.port_reads - before.port_reads},
          {"port_writes", traps.port_writes - before.port_writes},
          {"interrupt_flag", traps.interrupt_flag - before.interrupt_flag},
          {"memory_reads", traps.memory_reads - before.memory_reads},
          {"memory_writes", traps.memory_writes - before.memory_writes},
          {"control_registers", traps.control_registers - before.control_registers},
          {"msrs", traps.msrs - before.msrs},
          {"time_stamp_reads", traps.time_stamp_reads - before.time_stamp_reads},
          {"host_time_stamp_reads", traps.host_time_stamp_reads - before.host_time_stamp_reads},
          {"open_bus", traps.open_bus - before.open_bus}};
}

// Without a wait the result is a JSON null, so the report keeps its "waiting_for_input" key either
// way.
json InputWaitEntry(const std::optional<InputWait>& wait) {
  return wait ? json{{"since_ns", wait->since_ns}, {"ended_ns", wait->ended_ns}} : json();
}

json PostCodeList(const PostCodePort& port) {
  json post_codes = json::array();
  for (const auto& code : port.Codes())
    post_codes.push_back({{"value", Hex(code.value, static_cast<int>(code.width * 2))}, {"time_ns", code.time_ns}});
  return post_codes;
}

json CountsSection(const Instruments& instruments) {
  return {{"calls", instruments.calls},
          {"variable_reads", instruments.variable_reads},
          {"variable_writes", instruments.variable_writes},
          {"nv_writes", instruments.nv_writes},
          {"flash_programs", instruments.flash_programs}};
}

// Pool and pages: the amounts, the injected failures, and what was left allocated.
json MemorySection(BootServices& boot, const json& left) {
  // `left` must hold both "leaks" and "kept": it is const, and indexing a const nlohmann::json
  // with an absent key does not insert a null as it does on a mutable one. The map is read here
  // too, so it shows the memory at the time of the report.
  MemoryStats memory = boot.Memory();
  return {{"pool_bytes_in_use", memory.pool_bytes_in_use},
          {"pool_bytes_peak", memory.pool_bytes_peak},
          {"pool_allocations", memory.pool_allocations},
          {"pages_in_use", memory.pages_in_use},
          {"pages_peak", memory.pages_peak},
          {"page_allocations", memory.page_allocations},
          {"injected_failures", memory.injected_failures},
          {"injected_failure_callers", memory.injected_failure_callers},
          {"leaks", left["leaks"]},
          {"kept", left["kept"]},
          {"map_pages", MapPages(boot.MemoryMap())}};
}

// Each bank is dumped as 256 bytes, so both must hold at least that many. The write list sits
// beside the dumps because it also shows values that a later write to the same index replaced.
json CmosSection(const Cmos& cmos) {
  json writes = json::array();
  for (const auto& write : cmos.Writes())
    writes.push_back({{"bank", write.bank}, {"index", Hex(write.index, 2)}, {"value", Hex(write.value, 2)}});
  return {{"writes", writes},
          {"bank0", HexString(cmos.Bank(0).data(), 256)},
          {"bank1", HexString(cmos.Bank(1).data(), 256)}};
}

// The result is keyed by window name, so names have to be distinct or the later window replaces
// the earlier one.
json WindowList(const SystemBus& bus) {
  json windows = json::object();
  for (const auto& window : bus.Windows()) {
    std::size_t reads = 0;
    // The comparison adds 1 for a memory read and 0 otherwise. Reads are only counted, while
    // writes are also listed below.
    for (const auto& access : window->Accesses()) reads += access.kind == BusAccess::Kind::MemoryRead;
    windows[window->Name()] = {
        {"base", Hex(window->Base(), 8)}, {"reads", reads}, {"writes", AccessList(window->Accesses(), true)}};
  }
  return windows;
}

// Accesses outside the windows are listed with their reads as well as their writes, unlike the
// accesses to a window.
json BusSection(SystemBus& bus, const PmTimer& pm_timer) {
  return {{"unmapped", AccessList(bus.Unmapped(), false)},
          {"windows", WindowList(bus)},
          {"pm_timer_reads", pm_timer.Reads()},
          {"interrupts",
           {{"disabled", bus.InterruptDisableCount()},
            {"longest_off_ns", bus.LongestInterruptsOffNs()},
            {"enabled_at_end", bus.InterruptsEnabled()}}}};
}

// The tokens the run set, with their values, and the misuses of the PCD protocol.
json PcdSection(const PcdDatabase& pcds) {
  // Tokens that were never set are left out. The value is cut to the token's size rather than to
  // its storage, so the storage must hold at least `size` bytes.
  json tokens = json::array();
  for (const auto& token : pcds.Tokens())
    if (token.sets > 0)
      tokens.push_back({{"space", FormatGuid(token.space)},
                        {"token", Hex(token.number, 1)},
                        {"type", PcdTypeName(token.type)},
                        {"sets", token.sets},
                        {"value", HexString(token.storage.data(), token.size)}});
  return {{"set_tokens", tokens}, {"misuses", pcds.Misuses()}};
}

// The length has a minimum width of one digit and so is not padded, whereas the attributes always
// fill the 16 digits of a 64-bit mask.
json MemorySpaceSection(const DxeServices& dxe) {
  json changes = json::array();
  for (const auto& change : dxe.AttributeChanges())
    changes.push_back({{"base", Hex(change.base, 8)},
                       {"length", Hex(change.length, 1)},
                       {"attributes", Hex(change.attributes, 16)},
                       {"status", StatusName(change.status)}});
  return {{"attribute_changes", changes}};
}

// Each device receives a section that already holds its kind and adds its own fields to it.
// Sections are stored by device name, so a second device with the same name would replace the
// first one's section.
json DeviceSections(const std::vector<std::unique_ptr<Device>>& devices) {
  json sections = json::object();
  for (const auto& device : devices) {
    json section = {{"kind", device->Kind()}};
    device->Report(section);
    sections[device->Name()] = section;
  }
  return sections;
}

}  // namespace

// Lists the memory ranges in which a pointer to an allocation counts as a reference to it. The
// first range points into `interface_roots_`, which is a member so that it outlives this call; the
// next call refills it, so an earlier result must not be used after that.
std::vector<MemoryRoot> Platform::MemoryRoots() const {
  // The interface pointers are copied into one range: the scan reads them there.
  interface_roots_ = boot_services_->InstalledInterfaces();
  std::vector<MemoryRoot> roots = {
      {interface_roots_.data(), interface_roots_.size() * sizeof(void*), "an installed protocol interface"},
      {system_table_.ConfigurationTable, system_table_.NumberOfTableEntries * sizeof(EFI_CONFIGURATION_TABLE),
       "a configuration table"}};
  // Only PE images that are loaded add a range of their own. Images linked into the host program
  // have their data in the program itself, which the single range below covers.
  for (const auto& image : boot_services_->LoadedImages())
    if (image.pe_file && image.loaded)
      roots.push_back({reinterpret_cast<const void*>(image.base), image.size, image.name + "'s module data"});
  MemoryRoot program = ProgramData();
  program.what = "the module data of a host-linked image";
  roots.push_back(program);
  return roots;
}

// Has to run before the image code and before Report, which takes "variables_at_start" and
// "warnings" from here. The warnings thus describe the variables the run was given, not those it
// wrote.
void Platform::RecordStateAtStart() {
  state_at_start_ = {{"variables", VariableList(variables_->All())},
                     {"warnings", RepeatedOrderTails(variables_->All())}};
}

// Reads the devices and records as they stand at the call. The exceptions are the variables and
// warnings saved at the start and the trap counts, which are measured against a snapshot.
json Platform::Report() const {
  json report;
  report["machine"] = machine_.name;
  report["virtual_time_ns"] = clock_.NowNanoseconds();
  report["modelled_time"] = ModelledTimeRecord(board_time_.Parts(), clock_.NowNanoseconds());

  report["images"] = ImageList(dispatcher_->Runs());
  report["pending_images"] = PendingImages();
  // Either flag is enough: the platform keeps one of its own beside that of the boot services.
  report["exit_boot_services"] = boot_services_exited_ || boot_services_->ExitedBootServices();
  report["resets"] = ResetList(run_.Resets());
  report["faults"] = FaultList(run_.Faults());
  report["traps"] = TrapsSince(traps_before_);
  report["waiting_for_input"] = InputWaitEntry(run_.WaitingForInput());

  report["post_codes"] = PostCodeList(*post_codes_);
  report["trace"] = run_.TraceLines();
  // The decisions are derived from the same lines that "trace" lists, so the two can be compared
  // within one report.
  report["decisions"] = DecisionsFromTrace(run_.TraceLines());
  report["console"] = {{"screen", console_->ScreenLines()}, {"transcript", Utf16ToUtf8(console_->Transcript())}};

  report["variables"] = VariableList(variables_->All());
  // What the run started from: explain compares it with "variables" without a new run.
  report["variables_at_start"] = state_at_start_["variables"];
  report["warnings"] = state_at_start_["warnings"];
  report["counts"] = CountsSection(instruments_);

  // Worked out once, since MemorySection takes both the leaks and the kept allocations from it.
  // The roots are collected afresh here, so interfaces and images that are gone by now no longer
  // hold anything.
  const json left = AllocationsLeft(boot_services_->Leaks(), boot_services_->LoadedImages(), MemoryRoots(),
                                    boot_services_exited_, options_.images_dir);
  report["loaded_images"] = LoadedImageList(boot_services_->LoadedImages());
  report["memory"] = MemorySection(*boot_services_, left);
  report["cmos"] = CmosSection(*cmos_);
  report["bus"] = BusSection(*bus_, *pm_timer_);
  report["pcd"] = PcdSection(*pcds_);
  report["memory_space"] = MemorySpaceSection(*dxe_services_);
  report["calls_after_exit_boot_services"] = boot_services_->CallsAfterExit();
  report["devices"] = DeviceSections(devices_);
  // These sections come last, so a phase that uses a built-in name such as "bus" replaces that
  // entry. ReportSections returns a reference to the member, which keeps the object alive while
  // items() walks it.
  for (const auto& [name, section] : run_.ReportSections().items()) report[name] = section;
  return report;
}

}  // namespace sim
