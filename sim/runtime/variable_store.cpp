/*
 * Implements the UEFI variable services over an in-memory vector, with a hash index from name and
 * GUID to vector position, and mirrors non-volatile variables to the state folder. The constructor
 * loads that folder, Seed adds what it lacked, and PersistSeeds writes those additions out. Set
 * validates a request, builds the new value aside, writes its file, charges the flash log and only
 * then changes memory, so a failed file write leaves memory as it was. Get and GetNextName work
 * from memory alone.
 */
#include "sim/runtime/variable_store.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <system_error>

#include "sim/core/hex_text.h"
#include "sim/core/host_file.h"

namespace sim {
namespace {

constexpr UINT32 kKnownAttributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS |
                                    EFI_VARIABLE_RUNTIME_ACCESS | EFI_VARIABLE_HARDWARE_ERROR_RECORD |
                                    EFI_VARIABLE_AUTHENTICATED_WRITE_ACCESS |
                                    EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS | EFI_VARIABLE_APPEND_WRITE;
// Attributes stored with a variable (APPEND_WRITE only qualifies one write).
constexpr UINT32 kStoredAttributes = kKnownAttributes & ~EFI_VARIABLE_APPEND_WRITE;
// Attributes SetVariable accepts to store (this store keeps no authenticated variables).
constexpr UINT32 kWritableAttributes =
    kStoredAttributes & ~(EFI_VARIABLE_AUTHENTICATED_WRITE_ACCESS | EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS);

constexpr EFI_GUID kHardwareErrorVariable = {
    0x414e6bdd, 0xe47b, 0x47cc, {0xb2, 0x44, 0xbb, 0x61, 0x02, 0x0c, 0xf5, 0x16}};

// The name up to its NUL, looking at no more than `limit` characters; nullopt when no
// NUL comes within the limit.
std::optional<std::u16string_view> BoundedName(const CHAR16* name, std::size_t limit) {
  // An empty name gives a view of length 0, not nullopt: GetNextName starts an enumeration on the
  // first and rejects the second. A limit of 0 reads no character.
  for (std::size_t i = 0; i < limit; ++i)
    if (name[i] == 0) return std::u16string_view(name, i);
  return std::nullopt;
}

// What a variable counts against the limits. "Boot" with 10 bytes of data takes (4 + 1) * 2 + 10 =
// 20; the attribute bytes and the flash record header are left out.
std::uint64_t Footprint(const Variable& variable) { return (variable.name.size() + 1) * 2 + variable.data.size(); }

std::string EscapeForFile(std::u16string_view name) {
  std::u16string escaped;
  for (char16_t c : name) {
    // The '%' has to be escaped along with the '/', or a variable really named "a%2Fb" would share
    // a file with "a/b". It becomes "a%252Fb".
    if (c == u'/') escaped += u"%2F";
    else if (c == u'%') escaped += u"%25";
    else escaped += c;
  }
  return Utf16ToUtf8(escaped);
}

// The inverse of EscapeForFile; nullopt for text no escape explains (a bare '%', "%41",
// invalid UTF-8). "%2f" is read as '/', for the loader to say how the store names it.
std::optional<std::u16string> UnescapeFromFile(std::string_view text) {
  auto wide = Utf8ToUtf16(text);
  if (!wide) return std::nullopt;
  std::u16string name;
  for (std::size_t i = 0; i < wide->size(); ++i) {
    if ((*wide)[i] != u'%') {
      name += (*wide)[i];
      continue;
    }
    // Near the end of the text substr gives fewer than two characters, which match no escape, so
    // "a%" and "a%2" are refused.
    std::u16string_view code = std::u16string_view(*wide).substr(i + 1, 2);
    if (code == u"2F" || code == u"2f") name += u'/';
    else if (code == u"25") name += u'%';
    else return std::nullopt;
    i += 2;
  }
  return name;
}

}  // namespace

VariableStore::VariableStore(Instruments& instruments, VariableStoreSettings settings, std::filesystem::path state_dir,
                             BoardTime* board_time)
    : instruments_(instruments),
      settings_(settings),
      state_dir_(std::move(state_dir)),
      flash_log_(board_time, settings.nv_storage_bytes) {
  // Runs in the constructor body, when the settings, the index and the flash log that loading uses
  // are all initialised.
  if (!state_dir_.empty()) Load();
}

// The overload for Key forwards here, so a stored key and a view of the same name and GUID hash
// alike; lookup without copying the name depends on that. The GUID is mixed in as two 64-bit
// words, copied out because an EFI_GUID need not be aligned for them.
std::size_t VariableStore::KeyHash::operator()(const KeyView& key) const {
  std::size_t hash = std::hash<std::u16string_view>()(key.name);
  std::uint64_t guid_words[2];
  static_assert(sizeof guid_words == sizeof key.guid);
  std::memcpy(guid_words, &key.guid, sizeof guid_words);
  for (std::uint64_t word : guid_words)
    hash ^= std::hash<std::uint64_t>()(word) + 0x9e3779b97f4a7c15ull + (hash << 6) + (hash >> 2);
  return hash;
}

// A variable must be taken off with the same attributes and sizes it was added with, or the totals
// drift. Callers therefore account for it before they overwrite or erase it.
void VariableStore::Account(const Variable& variable, bool add) {
  const bool non_volatile = (variable.attributes & EFI_VARIABLE_NON_VOLATILE) != 0;
  std::uint64_t& used = bytes_used_[non_volatile];
  used = add ? used + Footprint(variable) : used - Footprint(variable);
}

void VariableStore::Insert(Variable variable) {
  Account(variable, true);
  // The position is the size before push_back, and the key copies the name before the variable is
  // moved from, so this line has to come first.
  index_.emplace(Key{variable.name, variable.guid}, variables_.size());
  variables_.push_back(std::move(variable));
}

void VariableStore::Replace(Variable& existing, Variable updated) {
  // The old footprint is taken off before the move overwrites it. Callers pass an update with the
  // same name and GUID, so the index entry and the enumeration position stay valid.
  Account(existing, false);
  Account(updated, true);
  existing = std::move(updated);
}

void VariableStore::Remove(const Variable& existing) {
  // The reference must point into variables_, as its address gives the position. The total and the
  // index entry are dealt with before the erase, which shifts later variables down and would leave
  // `existing` naming another one.
  const std::size_t position = static_cast<std::size_t>(&existing - variables_.data());
  Account(existing, false);
  index_.erase(index_.find(KeyView{existing.name, existing.guid}));
  // Erasing, rather than swapping in the last element, keeps the enumeration order. Removing
  // position 1 of 4 moves 2 and 3 to 1 and 2, and their index entries are then rewritten.
  variables_.erase(variables_.begin() + static_cast<std::ptrdiff_t>(position));
  // The variables after it moved up by one.
  for (std::size_t i = position; i < variables_.size(); ++i)
    index_.find(KeyView{variables_[i].name, variables_[i].guid})->second = i;
}

std::string VariableStore::FileName(std::u16string_view name, const EFI_GUID& guid) {
  return EscapeForFile(name) + "-" + FormatGuid(guid);
}

StateFile VariableStore::ReadStateFileName(std::string_view file) {
  StateFile result;
  // "<Name>-xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx"; anything else (the run report, CMOS,
  // temporary files) is not a variable.
  if (file.size() < 37 || file[file.size() - 37] != '-' || file[0] == '.') return result;
  // The last 36 characters are the GUID and the one before them is its '-', so a name may contain
  // dashes itself: "My-Var-<guid>" splits into "My-Var" and the GUID.
  auto guid = ParseGuid(file.substr(file.size() - 36));
  if (!guid) return result;
  // From here on the file counts as a variable, so anything else wrong with its name is reported
  // as a problem and stops Load, instead of the file being passed over.
  result.is_variable = true;
  auto name = UnescapeFromFile(file.substr(0, file.size() - 37));
  if (!name) {
    result.problem = "not a variable name this store writes (a '%' stands only in %2F or %25, in UTF-8 text)";
  } else if (name->empty()) {
    result.problem = "a variable name cannot be empty";
  } else if (FileName(*name, *guid) != file) {
    // Rebuilding the file name catches spellings that decode but differ, such as "%2f". Without
    // this, two files could stand for one variable and Insert would put it in the vector twice.
    result.problem = "the store names this variable \"" + Shortened(FileName(*name, *guid)) + "\" (GUID in lower case)";
  } else {
    result.variable = Variable{std::move(*name), *guid, 0, {}, false};
  }
  return result;
}

StateFile VariableStore::ReadStateFile(std::string_view file, std::span<const std::uint8_t> bytes,
                                       const VariableStoreSettings& limits) {
  StateFile result = ReadStateFileName(file);
  if (!result.variable) return result;
  // The variable is taken out and the optional emptied, so each early return below gives a problem
  // without a variable. It goes back in once the checks have passed.
  Variable variable = std::move(*result.variable);
  result.variable.reset();
  if (bytes.size() < 4) {
    result.problem = "shorter than its 4 attribute bytes";
    return result;
  }
  if (bytes.size() == 4) {
    // SetVariable with no data deletes a variable: no store holds an empty one.
    result.problem = "holds no data after its 4 attribute bytes (a variable cannot be empty)";
    return result;
  }
  std::memcpy(&variable.attributes, bytes.data(), 4);
  variable.data.assign(bytes.begin() + 4, bytes.end());
  const UINT32 attributes = variable.attributes;
  constexpr UINT32 kHardwareError = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS |
                                    EFI_VARIABLE_RUNTIME_ACCESS | EFI_VARIABLE_HARDWARE_ERROR_RECORD;
  // The rules of Set, applied to stored attributes. APPEND_WRITE falls outside the mask because
  // Set strips it before storing. Attributes 0x7 (non-volatile, boot-service, runtime) pass; 0x6
  // lacks the non-volatile bit and is refused.
  if (!(attributes & EFI_VARIABLE_NON_VOLATILE) || !(attributes & EFI_VARIABLE_BOOTSERVICE_ACCESS) ||
      (attributes & ~kWritableAttributes) ||
      ((attributes & EFI_VARIABLE_HARDWARE_ERROR_RECORD) &&
       (attributes != kHardwareError || !(variable.guid == kHardwareErrorVariable)))) {
    result.problem = "attributes " + Hex(attributes) + " are not those of a non-volatile variable SetVariable stores";
    return result;
  }
  if (Footprint(variable) > limits.max_variable_bytes) {
    result.problem = "name and data take " + std::to_string(Footprint(variable)) +
                     " bytes, more than the store's largest variable (" + std::to_string(limits.max_variable_bytes) +
                     ")";
    return result;
  }
  result.variable = std::move(variable);
  return result;
}

void VariableStore::Load() {
  std::error_code error;
  if (!std::filesystem::exists(state_dir_, error)) return;  // created on the first write
  if (!std::filesystem::is_directory(state_dir_, error)) throw StateError(state_dir_.string() + ": not a folder");
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(state_dir_, error)) files.push_back(entry.path());
  if (error) throw StateError(state_dir_.string() + ": " + error.message());
  // Directory order is unspecified. Sorting gives the same folder the same enumeration order and
  // the same variable to blame when the store overflows.
  std::sort(files.begin(), files.end());
  std::uint64_t used = 0;
  std::vector<Variable> read_variables;
  for (const auto& path : files) {
    const std::string file = path.filename().string();
    StateFile named = ReadStateFileName(file);
    // Unrelated files are skipped before their contents are read, so their size does not matter.
    if (!named.is_variable) continue;
    if (!named.problem.empty()) throw StateError(path.string() + ": " + named.problem);
    // Reads no more than the largest variable the store holds (and one byte to tell).
    HostFileRead read = ReadHostFile(path, 4 + std::min<std::uint64_t>(settings_.max_variable_bytes, UINT64_MAX - 4));
    if (!read.problem.empty()) {
      // Reworded to name the store's own limit; the limit passed to the read is 4 bytes higher,
      // for the attributes.
      if (read.problem.rfind("larger than", 0) == 0)
        read.problem =
            "larger than the store's largest variable (" + std::to_string(settings_.max_variable_bytes) + " bytes)";
      throw StateError(path.string() + ": " + read.problem);
    }
    StateFile loaded = ReadStateFile(file, read.bytes, settings_);
    if (!loaded.variable) throw StateError(path.string() + ": " + loaded.problem);
    // Summed locally because nothing is inserted until the whole folder has passed. A total equal
    // to the store size is accepted.
    used += Footprint(*loaded.variable);
    if (used > settings_.nv_storage_bytes)
      throw StateError(path.string() + ": the variables up to this one take " + std::to_string(used) +
                       " bytes, more than the store holds (" + std::to_string(settings_.nv_storage_bytes) + ")");
    read_variables.push_back(std::move(*loaded.variable));
  }
  // Nothing changes unless the whole folder was read.
  for (Variable& variable : read_variables) {
    // The record size has to be taken before the variable is moved from.
    flash_log_.Place(flash_log_.RecordBytes(variable.name.size(), variable.data.size()));
    Insert(std::move(variable));
  }
}

void VariableStore::Seed(const std::vector<VariableSeed>& seeds) {
  for (const auto& seed : seeds) {
    Variable* existing = FindMutable(seed.name, seed.guid);
    if (!existing) {
      if (seed.attributes & EFI_VARIABLE_NON_VOLATILE) {
        // Remembered by name and GUID, not by pointer: later inserts may reallocate variables_,
        // and the variable may be changed or deleted before PersistSeeds runs.
        unpersisted_seeds_.emplace_back(seed.name, seed.guid);
        flash_log_.Place(flash_log_.RecordBytes(seed.name.size(), seed.data.size()));
      }
      Insert({seed.name, seed.guid, seed.attributes, seed.data, seed.read_only});
    } else {
      // A variable already held keeps its data and attributes, whether it came from the folder or
      // from an earlier seed. Only the mark is updated, which state files do not record.
      existing->read_only = seed.read_only;
    }
  }
}

void VariableStore::Publish(const VariableSeed& seed) {
  // The non-volatile bit is stripped, so the published value goes to no file and is charged to no
  // flash. Unlike Set, this path checks no limit, visibility or read-only mark.
  Variable published{seed.name, seed.guid, seed.attributes & ~EFI_VARIABLE_NON_VOLATILE, seed.data, seed.read_only};
  if (Variable* existing = FindMutable(seed.name, seed.guid)) Replace(*existing, std::move(published));
  else Insert(std::move(published));
}

void VariableStore::PersistSeeds() {
  for (const auto& [name, guid] : unpersisted_seeds_) {
    const Variable* variable = Find(name, guid);
    // A seed deleted since then is skipped. For one that was rewritten, the current data goes to
    // the file, not the seed's.
    if (variable == nullptr || !(variable->attributes & EFI_VARIABLE_NON_VOLATILE)) continue;
    if (!Persist(*variable))
      throw StateError(state_dir_.string() + ": cannot write " + Shortened(FileName(name, guid)));
  }
  // Cleared only when all were written. After a throw the list is still whole, and another call
  // writes the earlier ones again.
  unpersisted_seeds_.clear();
}

const Variable* VariableStore::Find(std::u16string_view name, const EFI_GUID& guid) const {
  auto found = index_.find(KeyView{name, guid});
  // The pointer leads into variables_, so an Insert or a Remove may leave it dangling or on
  // another variable.
  return found == index_.end() ? nullptr : &variables_[found->second];
}

Variable* VariableStore::FindMutable(std::u16string_view name, const EFI_GUID& guid) {
  // The cast drops only the const that Find adds; variables_ is not const here. Changes to
  // attributes or data still have to go through Replace, or the byte totals go wrong.
  return const_cast<Variable*>(Find(name, guid));
}

bool VariableStore::Visible(const Variable& variable) const {
  return !runtime_ || (variable.attributes & EFI_VARIABLE_RUNTIME_ACCESS);
}

std::uint64_t VariableStore::BytesUsed(bool non_volatile) const { return bytes_used_[non_volatile]; }

std::uint64_t VariableStore::NvBytesUsed() const { return BytesUsed(true); }

EFI_STATUS VariableStore::Get(const CHAR16* name, const EFI_GUID* guid, UINT32* attributes, UINTN* data_size,
                              void* data) {
  if (name == nullptr || guid == nullptr || data_size == nullptr) return EFI_INVALID_PARAMETER;
  // A name has to fit with its NUL into the largest variable: with a maximum of 1024 bytes, 512
  // characters are looked at, so a name can have up to 511.
  auto view = BoundedName(name, settings_.max_variable_bytes / 2);
  if (!view) return EFI_NOT_FOUND;  // longer than any variable's name can be
  if (view->empty()) return EFI_NOT_FOUND;
  const Variable* variable = Find(*view, *guid);
  if (variable == nullptr || !Visible(*variable)) return EFI_NOT_FOUND;
  // Set before the size check, so a caller that only asks for the size learns the attributes too.
  if (attributes) *attributes = variable->attributes;
  if (*data_size < variable->data.size()) {
    *data_size = variable->data.size();
    return EFI_BUFFER_TOO_SMALL;
  }
  // Checked after the size, so a null buffer with *data_size 0 can be used to ask how much room
  // the data needs.
  if (data == nullptr) return EFI_INVALID_PARAMETER;
  std::memcpy(data, variable->data.data(), variable->data.size());
  *data_size = variable->data.size();
  // Size queries and failed lookups return earlier and are not counted.
  ++instruments_.variable_reads;
  return EFI_SUCCESS;
}

EFI_STATUS VariableStore::GetNextName(UINTN* name_size, CHAR16* name, EFI_GUID* guid) {
  if (name_size == nullptr || name == nullptr || guid == nullptr) return EFI_INVALID_PARAMETER;
  // The input name must end within the buffer the caller described.
  auto current = BoundedName(name, *name_size / 2);
  if (!current) return EFI_INVALID_PARAMETER;
  // The name and GUID passed in are the only cursor; the store remembers nothing between calls. An
  // empty name starts at position 0, otherwise the search goes on after the variable named. If
  // that variable has been deleted meanwhile, the call fails and the caller has to start again.
  std::size_t next = 0;
  if (!current->empty()) {
    const Variable* variable = Find(*current, *guid);
    if (variable == nullptr || !Visible(*variable)) return EFI_INVALID_PARAMETER;  // not an existing variable
    next = static_cast<std::size_t>(variable - variables_.data()) + 1;
  }
  while (next < variables_.size() && !Visible(variables_[next])) ++next;
  if (next == variables_.size()) return EFI_NOT_FOUND;
  const Variable& variable = variables_[next];
  // "Boot" needs (4 + 1) * 2 = 10 bytes. With a smaller buffer the name and GUID stay as they
  // were, so the caller can repeat the call from the same place with a larger one.
  UINTN needed = (variable.name.size() + 1) * sizeof(CHAR16);
  if (*name_size < needed) {
    *name_size = needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  // `current` is a view of this same buffer, so it must not be used after this copy.
  std::memcpy(name, variable.name.data(), variable.name.size() * sizeof(CHAR16));
  name[variable.name.size()] = 0;
  *name_size = needed;
  *guid = variable.guid;
  return EFI_SUCCESS;
}

// The order of the checks decides which status a request with several faults gets: arguments,
// visibility, runtime rules, the read-only mark, matching attributes, then the size limits for a
// write. Files, flash and memory are touched only after these.
EFI_STATUS VariableStore::Set(const CHAR16* name, const EFI_GUID* guid, UINT32 attributes, UINTN data_size,
                              const void* data) {
  if (name == nullptr || guid == nullptr) return EFI_INVALID_PARAMETER;
  auto view = BoundedName(name, settings_.max_variable_bytes / 2);
  if (!view || view->empty()) return EFI_INVALID_PARAMETER;
  if (data_size != 0 && data == nullptr) return EFI_INVALID_PARAMETER;
  if (attributes & ~kKnownAttributes) return EFI_INVALID_PARAMETER;
  // Runtime access implies boot-service access.
  if ((attributes & EFI_VARIABLE_RUNTIME_ACCESS) && !(attributes & EFI_VARIABLE_BOOTSERVICE_ACCESS))
    return EFI_INVALID_PARAMETER;
  // This store keeps no authenticated variables.
  if (attributes & (EFI_VARIABLE_AUTHENTICATED_WRITE_ACCESS | EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS))
    return EFI_UNSUPPORTED;
  // Hardware error records live under their own GUID, non-volatile with both accesses.
  if (attributes & EFI_VARIABLE_HARDWARE_ERROR_RECORD) {
    constexpr UINT32 kRequired =
        EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
    if (!(*guid == kHardwareErrorVariable) || (attributes & kRequired) != kRequired) return EFI_INVALID_PARAMETER;
  }
  const bool append = (attributes & EFI_VARIABLE_APPEND_WRITE) != 0;
  const UINT32 stored = attributes & kStoredAttributes;
  // Attributes 0 delete whatever data comes with them, and so does APPEND_WRITE alone, because it
  // is not part of `stored`. Missing data deletes as well, unless the call is an append.
  const bool erase = stored == 0 || (data_size == 0 && !append);
  if (!erase && !(stored & EFI_VARIABLE_BOOTSERVICE_ACCESS)) return EFI_INVALID_PARAMETER;

  Variable* existing = FindMutable(*view, *guid);
  if (existing && !Visible(*existing)) {
    // A boot-service variable after ExitBootServices: out of reach, and its name is
    // taken (a runtime variable of the same name would need other attributes).
    return erase ? EFI_NOT_FOUND : EFI_INVALID_PARAMETER;
  }
  if (runtime_) {
    // After ExitBootServices only non-volatile runtime variables can be written.
    if (existing && !(existing->attributes & EFI_VARIABLE_NON_VOLATILE)) return EFI_WRITE_PROTECTED;
    // Attributes 0 pass, since a delete need not repeat the variable's attributes.
    if (stored != 0 && (stored & (EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_RUNTIME_ACCESS)) !=
                           (EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_RUNTIME_ACCESS))
      return EFI_INVALID_PARAMETER;
  }
  if (existing && existing->read_only) return EFI_WRITE_PROTECTED;
  // An existing variable keeps its attributes; only a delete with attributes 0 may differ.
  if (existing && stored != 0 && stored != existing->attributes) return EFI_INVALID_PARAMETER;

  if (erase) {
    if (!existing) return EFI_NOT_FOUND;
    // Kept in a local because `existing` no longer refers to this variable after Remove, while the
    // counters below still need the answer.
    bool non_volatile = existing->attributes & EFI_VARIABLE_NON_VOLATILE;
    // The file goes first: if it cannot be removed, the variable stays in memory and no flash is
    // charged, so memory and folder still agree.
    if (non_volatile && !Unpersist(*existing)) return EFI_DEVICE_ERROR;
    if (non_volatile) flash_log_.Write(0, flash_log_.RecordBytes(existing->name.size(), existing->data.size()));
    Remove(*existing);
    ++instruments_.variable_writes;
    if (non_volatile) {
      ++instruments_.nv_writes;
      ++instruments_.flash_programs;
    }
    return EFI_SUCCESS;
  }

  const auto* bytes = static_cast<const std::uint8_t*>(data);
  // Works on a copy, so an append that proves too large or cannot be written leaves the stored
  // variable untouched. Appending to a missing variable starts from empty data and creates it.
  Variable updated = existing ? *existing : Variable{std::u16string(*view), *guid, stored, {}, false};
  if (append) {
    updated.data.insert(updated.data.end(), bytes, bytes + data_size);
  } else {
    updated.data.assign(bytes, bytes + data_size);
  }
  if (Footprint(updated) > settings_.max_variable_bytes) return EFI_INVALID_PARAMETER;
  const bool non_volatile = stored & EFI_VARIABLE_NON_VOLATILE;
  // The old version is taken off because the update replaces it: with 1000 bytes used, 200 of them
  // by this variable, a 300-byte version brings the total to 1100. Volatile and non-volatile
  // variables are totalled apart, each against the same size.
  std::uint64_t used = BytesUsed(non_volatile) - (existing ? Footprint(*existing) : 0);
  if (used + Footprint(updated) > settings_.nv_storage_bytes) return EFI_OUT_OF_RESOURCES;

  // The attributes are known to match by now, so equal data means there is nothing to store.
  const bool identical = existing && existing->data == updated.data;  // flash stays untouched
  if (non_volatile && !identical) {
    if (!Persist(updated)) return EFI_DEVICE_ERROR;
    ++instruments_.flash_programs;
    // Needs the old record's size, so it has to come before Replace overwrites `existing`.
    flash_log_.Write(flash_log_.RecordBytes(updated.name.size(), updated.data.size()),
                     existing ? flash_log_.RecordBytes(existing->name.size(), existing->data.size()) : 0);
  }
  // A rewrite with identical data still counts as a write here, though not as a flash program.
  ++instruments_.variable_writes;
  if (non_volatile) ++instruments_.nv_writes;
  if (identical) return EFI_SUCCESS;
  if (existing) {
    Replace(*existing, std::move(updated));
  } else {
    Insert(std::move(updated));
  }
  return EFI_SUCCESS;
}

EFI_STATUS VariableStore::QueryInfo(UINT32 attributes, UINT64* maximum_storage, UINT64* remaining_storage,
                                    UINT64* maximum_size) {
  if (maximum_storage == nullptr || remaining_storage == nullptr || maximum_size == nullptr)
    return EFI_INVALID_PARAMETER;
  if (attributes == 0 || (attributes & ~kKnownAttributes)) return EFI_INVALID_PARAMETER;
  if ((attributes & EFI_VARIABLE_RUNTIME_ACCESS) && !(attributes & EFI_VARIABLE_BOOTSERVICE_ACCESS))
    return EFI_INVALID_PARAMETER;
  if (attributes & (EFI_VARIABLE_AUTHENTICATED_WRITE_ACCESS | EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS))
    return EFI_UNSUPPORTED;
  if (runtime_ && !(attributes & EFI_VARIABLE_RUNTIME_ACCESS)) return EFI_INVALID_PARAMETER;
  const bool non_volatile = attributes & EFI_VARIABLE_NON_VOLATILE;
  *maximum_storage = settings_.nv_storage_bytes;
  // Seed and Publish check no limit, so the total can exceed the store size; the remainder then
  // stops at 0 instead of wrapping round.
  std::uint64_t used = BytesUsed(non_volatile);
  *remaining_storage = used > settings_.nv_storage_bytes ? 0 : settings_.nv_storage_bytes - used;
  *maximum_size = settings_.max_variable_bytes;
  return EFI_SUCCESS;
}

bool VariableStore::Persist(const Variable& variable) {
  // Without a state folder there is nothing to write, and callers go on as if it had succeeded.
  if (state_dir_.empty()) return true;
  std::error_code error;
  std::filesystem::create_directories(state_dir_, error);
  if (error) return false;
  std::filesystem::path final_path = state_dir_ / FileName(variable.name, variable.guid);
  // In the same folder, so that the rename stays within one file system. The leading dot makes
  // ReadStateFileName pass over a temporary file left by an interrupted run.
  std::filesystem::path temporary = state_dir_ / ("." + FileName(variable.name, variable.guid) + ".tmp");
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    std::uint8_t header[4];
    std::memcpy(header, &variable.attributes, 4);
    out.write(reinterpret_cast<const char*>(header), 4);
    out.write(reinterpret_cast<const char*>(variable.data.data()), static_cast<std::streamsize>(variable.data.size()));
    // Closing flushes the buffer, so the test below also sees write errors that only show up then,
    // as well as a file that never opened.
    out.close();
    if (!out) {
      std::filesystem::remove(temporary, error);
      return false;
    }
  }
  // Takes the place of an earlier file of that name, whose contents stay intact until the new ones
  // are complete.
  std::filesystem::rename(temporary, final_path, error);
  if (error) {
    std::filesystem::remove(temporary, error);
    return false;
  }
  return true;
}

bool VariableStore::Unpersist(const Variable& variable) {
  if (state_dir_.empty()) return true;
  std::error_code error;
  std::filesystem::remove(state_dir_ / FileName(variable.name, variable.guid), error);
  // Removing a file that does not exist is not an error, so a seed that never reached the folder
  // can be deleted too.
  return !error;
}

}  // namespace sim
