// The platform's UEFI variable store with the rules of the UEFI specification's
// GetVariable, GetNextVariableName, SetVariable and QueryVariableInfo. Non-volatile
// variables persist in the state folder in the efivarfs layout: one file
// "<Name>-<guid>" per variable holding the 4 attribute bytes (little-endian) and the
// data, written to a temporary file and renamed, so efibootmgr and efivar read the
// folder as they read a real machine (EFIVARFS_PATH=<folder>/). A '/' or '%' in a name,
// which a file name cannot carry as is, is written as "%2F" / "%25". Loading takes only
// regular files in exactly that form, within the store's limits, so a state folder
// always holds what the store itself could have written.
//
// A rewrite with the same attributes and data succeeds without programming flash (no
// file write), as real variable services elide it.
//
// Lookups go through a hash index of (name, GUID), so a store of 10,000 variables costs
// no more per call than a store of ten; the running byte totals spare SetVariable a
// walk over the store.
//
// With a board-time model attached, non-volatile writes charge what the flash part
// would do (sim/runtime/variable_flash_log.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "sim/core/instruments.h"
#include "sim/machine/machine.h"
#include "sim/runtime/variable_flash_log.h"
#include "uefi/tables.h"

namespace sim {

struct Variable {
  std::u16string name;
  EFI_GUID guid;
  std::uint32_t attributes;
  std::vector<std::uint8_t> data;
  bool read_only = false;
};

// One entry of a state folder, read.
struct StateFile {
  bool is_variable = false;          // the name has the "<Name>-<guid>" form
  std::optional<Variable> variable;  // when it holds a variable this store could have written
  std::string problem;               // why not, when is_variable
};

class VariableStore {
 public:
  // `state_dir` empty: nothing persists. Throws StateError for an unreadable folder or a
  // malformed variable file in it (nothing is changed then). `board_time` null: flash
  // costs nothing.
  VariableStore(Instruments& instruments, VariableStoreSettings settings, std::filesystem::path state_dir,
                BoardTime* board_time = nullptr);

  // Adds the machine's seeds: a non-volatile seed only when the state folder does not
  // already hold the variable (the machine's factory defaults), a volatile one always.
  // The read-only mark applies either way. Seeding is not counted as writes. The new
  // non-volatile seeds reach the state folder with PersistSeeds.
  void Seed(const std::vector<VariableSeed>& seeds);
  void PersistSeeds();  // throws StateError
  // A volatile variable the firmware itself keeps (BootCurrent, SecureBoot, ...): set or
  // replaced whole, not counted as a caller's write, read-only for callers when marked.
  void Publish(const VariableSeed& variable);

  // The services, with the pointer arguments of the EFIAPI calls.
  EFI_STATUS Get(const CHAR16* name, const EFI_GUID* guid, UINT32* attributes, UINTN* data_size, void* data);
  EFI_STATUS GetNextName(UINTN* name_size, CHAR16* name, EFI_GUID* guid);
  EFI_STATUS Set(const CHAR16* name, const EFI_GUID* guid, UINT32 attributes, UINTN data_size, const void* data);
  EFI_STATUS QueryInfo(UINT32 attributes, UINT64* maximum_storage, UINT64* remaining_storage, UINT64* maximum_size);

  // After ExitBootServices: variables without runtime access vanish from view and only
  // non-volatile runtime variables can be written.
  void EnterRuntime() { runtime_ = true; }
  bool AtRuntime() const { return runtime_; }

  // C++ access (tests, report, devices).
  const std::vector<Variable>& All() const { return variables_; }
  const Variable* Find(std::u16string_view name, const EFI_GUID& guid) const;
  std::uint64_t NvBytesUsed() const;
  // The efivarfs file name of a variable.
  static std::string FileName(std::u16string_view name, const EFI_GUID& guid);
  // A state folder file from its name and bytes. A variable is accepted only as this
  // store writes it: the file name it would give it (one file per variable), the
  // attributes SetVariable stores, within the largest variable of `limits`.
  static StateFile ReadStateFile(std::string_view file, std::span<const std::uint8_t> bytes,
                                 const VariableStoreSettings& limits);
  // The name alone (the variable, when there is one, has no attributes or data yet).
  static StateFile ReadStateFileName(std::string_view file);

 private:
  void Load();
  bool Persist(const Variable& variable);
  bool Unpersist(const Variable& variable);
  std::uint64_t BytesUsed(bool non_volatile) const;
  Variable* FindMutable(std::u16string_view name, const EFI_GUID& guid);
  bool Visible(const Variable& variable) const;
  // Every change of variables_ goes through these three, which keep the index, the
  // byte totals and the flash log's picture of the store in step.
  void Insert(Variable variable);
  void Replace(Variable& existing, Variable updated);
  void Remove(const Variable& existing);
  void Account(const Variable& variable, bool add);

  // (name, GUID) -> position in variables_; looked up by a view, without a copy.
  struct Key {
    std::u16string name;
    EFI_GUID guid;
  };
  struct KeyView {
    std::u16string_view name;
    EFI_GUID guid;
  };
  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(const KeyView& key) const;
    std::size_t operator()(const Key& key) const { return (*this)(KeyView{key.name, key.guid}); }
  };
  struct KeyEqual {
    using is_transparent = void;
    static bool Same(const KeyView& a, const KeyView& b) { return a.guid == b.guid && a.name == b.name; }
    bool operator()(const Key& a, const Key& b) const { return Same({a.name, a.guid}, {b.name, b.guid}); }
    bool operator()(const KeyView& a, const Key& b) const { return Same(a, {b.name, b.guid}); }
    bool operator()(const Key& a, const KeyView& b) const { return Same({a.name, a.guid}, b); }
  };

  Instruments& instruments_;
  VariableStoreSettings settings_;
  std::filesystem::path state_dir_;
  std::vector<Variable> variables_;  // enumeration order
  std::unordered_map<Key, std::size_t, KeyHash, KeyEqual> index_;
  std::uint64_t bytes_used_[2] = {0, 0};  // volatile, non-volatile (name with NUL + data)
  VariableFlashLog flash_log_;
  std::vector<std::pair<std::u16string, EFI_GUID>> unpersisted_seeds_;
  bool runtime_ = false;
};

}  // namespace sim
