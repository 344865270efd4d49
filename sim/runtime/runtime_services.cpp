/*
 * Provides the runtime services table whose plain functions forward to the active RuntimeServices
 * object. The table's functions carry no object pointer, so they find their state through one
 * global that Activate sets, which must happen before any table call. Each function first counts
 * itself; the variable functions then charge the board time and pass on to the variable store.
 * Time is computed from a base date and the virtual clock, and a reset leaves by exception instead
 * of returning.
 */
#include "sim/runtime/runtime_services.h"

#include <cstdio>

#include "sim/boot_services/crc32.h"

namespace sim {
namespace {

// Not owned; the destructor clears it if it still points to the object being destroyed.
RuntimeServices* g_active = nullptr;

// Dereferences the active object without a test, so an object must be active. Counting happens
// before arguments are checked, so rejected calls count too.
RuntimeServices& Current(const char* name) {
  g_active->instruments_.Count(std::string("RuntimeServices.") + name);
  return *g_active;
}

// The variable services live in SMM on a board: each call is an SMI round trip.
VariableStore& VariableService(const char* name) {
  RuntimeServices& self = Current(name);
  if (self.board_time_ != nullptr) self.board_time_->SmiRoundTrip();
  return self.variables_;
}

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Years are taken to start in March, which puts the leap day at the very end. January and
  // February thus belong to the year before.
  y -= m <= 2;
  // An era is 400 years or 146097 days, after which the calendar repeats. The adjustment by 399
  // makes the division round down for negative years.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 is the number of days from 0000-03-01 to 1970-01-01. For 1970-01-01 the era is 4 and
  // the day of the era 135080, so the sum is 719468 and the result 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Removes the leap days before dividing by 365, so the last day of a leap year does not spill
  // into the next one.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  // Month 0 is March here: 0 to 9 map to March to December, 10 and 11 to January and February, for
  // which the next line moves the year forward again.
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

EFI_STATUS EFIAPI GetTime(EFI_TIME* Time, EFI_TIME_CAPABILITIES* Capabilities) {
  auto& self = Current("GetTime");
  if (Time == nullptr) return EFI_INVALID_PARAMETER;
  *Time = self.Now();
  if (Capabilities) {
    Capabilities->Resolution = 1;         // one count per second, as an RTC
    Capabilities->Accuracy = 50'000'000;  // 50 ppm, in millionths of a ppm
    Capabilities->SetsToZero = FALSE;
  }
  return EFI_SUCCESS;
}

// Like the other unsupported services, this is counted and then refused. The time stays a pure
// function of base time and virtual clock.
EFI_STATUS EFIAPI SetTime(EFI_TIME*) {
  Current("SetTime");
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI GetWakeupTime(BOOLEAN*, BOOLEAN*, EFI_TIME*) {
  Current("GetWakeupTime");
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI SetWakeupTime(BOOLEAN, EFI_TIME*) {
  Current("SetWakeupTime");
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI SetVirtualAddressMap(UINTN, UINTN, UINT32, EFI_MEMORY_DESCRIPTOR*) {
  Current("SetVirtualAddressMap");
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI ConvertPointer(UINTN, void**) {
  Current("ConvertPointer");
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI GetVariable(const CHAR16* VariableName, const EFI_GUID* VendorGuid, UINT32* Attributes,
                              UINTN* DataSize, void* Data) {
  return VariableService("GetVariable").Get(VariableName, VendorGuid, Attributes, DataSize, Data);
}

EFI_STATUS EFIAPI GetNextVariableName(UINTN* VariableNameSize, CHAR16* VariableName, EFI_GUID* VendorGuid) {
  return VariableService("GetNextVariableName").GetNextName(VariableNameSize, VariableName, VendorGuid);
}

EFI_STATUS EFIAPI SetVariable(const CHAR16* VariableName, const EFI_GUID* VendorGuid, UINT32 Attributes, UINTN DataSize,
                              const void* Data) {
  return VariableService("SetVariable").Set(VariableName, VendorGuid, Attributes, DataSize, Data);
}

EFI_STATUS EFIAPI GetNextHighMonotonicCount(UINT32* HighCount) {
  auto& self = Current("GetNextHighMonotonicCount");
  if (HighCount == nullptr) return EFI_INVALID_PARAMETER;
  *HighCount = ++self.high_monotonic_count_;
  return EFI_SUCCESS;
}

void EFIAPI ResetSystem(EFI_RESET_TYPE ResetType, EFI_STATUS ResetStatus, UINTN DataSize, const void* ResetData) {
  auto& self = Current("ResetSystem");
  // The callback must run first, since neither path below returns to this point. It may be unset,
  // and a null data pointer is reported with size 0.
  if (self.on_reset_) self.on_reset_(ResetType, ResetStatus, ResetData ? DataSize : 0, ResetData);
  // The return address identifies the direct caller, so this test has to stay in the table
  // function itself. For image code the exception is handed over as a pointer instead of being
  // thrown through the image's frames.
  if (IsImageCode(__builtin_return_address(0)))
    LeaveImageCode(std::make_exception_ptr(SystemReset(ResetType, ResetStatus)));
  throw SystemReset(ResetType, ResetStatus);
}

EFI_STATUS EFIAPI UpdateCapsule(EFI_CAPSULE_HEADER**, UINTN, EFI_PHYSICAL_ADDRESS) {
  Current("UpdateCapsule");
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI QueryCapsuleCapabilities(EFI_CAPSULE_HEADER**, UINTN, UINT64*, EFI_RESET_TYPE*) {
  Current("QueryCapsuleCapabilities");
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI QueryVariableInfo(UINT32 Attributes, UINT64* MaximumVariableStorageSize,
                                    UINT64* RemainingVariableStorageSize, UINT64* MaximumVariableSize) {
  return VariableService("QueryVariableInfo")
      .QueryInfo(Attributes, MaximumVariableStorageSize, RemainingVariableStorageSize, MaximumVariableSize);
}

}  // namespace

RuntimeServices::RuntimeServices(VirtualClock& clock, Instruments& instruments, VariableStore& variables,
                                 const std::string& base_time,
                                 std::function<void(EFI_RESET_TYPE, EFI_STATUS, UINTN, const void*)> on_reset,
                                 BoardTime* board_time)
    : clock_(clock),
      instruments_(instruments),
      variables_(variables),
      board_time_(board_time),
      on_reset_(std::move(on_reset)) {
  // Fields that sscanf does not reach keep these defaults: "2025-03" means midnight on 2025-03-01.
  int year = 2024, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  std::sscanf(base_time.c_str(), "%d-%d-%dT%d:%d:%d", &year, &month, &day, &hour, &minute, &second);
  base_seconds_ = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 + hour * 3600 +
                  minute * 60 + second;

  table_.Hdr.Signature = EFI_RUNTIME_SERVICES_SIGNATURE;
  // The major version is in the upper 16 bits and the minor in the lower: 2.70.
  table_.Hdr.Revision = (2u << 16) | 70u;
  table_.Hdr.HeaderSize = sizeof(EFI_RUNTIME_SERVICES);
  table_.GetTime = GetTime;
  table_.SetTime = SetTime;
  table_.GetWakeupTime = GetWakeupTime;
  table_.SetWakeupTime = SetWakeupTime;
  table_.SetVirtualAddressMap = SetVirtualAddressMap;
  table_.ConvertPointer = ConvertPointer;
  table_.GetVariable = GetVariable;
  table_.GetNextVariableName = GetNextVariableName;
  table_.SetVariable = SetVariable;
  table_.GetNextHighMonotonicCount = GetNextHighMonotonicCount;
  table_.ResetSystem = ResetSystem;
  table_.UpdateCapsule = UpdateCapsule;
  table_.QueryCapsuleCapabilities = QueryCapsuleCapabilities;
  table_.QueryVariableInfo = QueryVariableInfo;
  // The checksum covers the whole table with its own field as zero, so it must be computed last.
  // Changing any entry afterwards would make it stale.
  table_.Hdr.CRC32 = 0;
  table_.Hdr.CRC32 = Crc32(&table_, sizeof table_);
}

RuntimeServices::~RuntimeServices() {
  // Another object may have been activated since, and it must stay active.
  if (g_active == this) g_active = nullptr;
}

void RuntimeServices::Activate() { g_active = this; }
RuntimeServices* RuntimeServices::Active() { return g_active; }

EFI_TIME RuntimeServices::Now() const {
  std::int64_t seconds = base_seconds_ + static_cast<std::int64_t>(clock_.NowNanoseconds() / 1'000'000'000);
  std::int64_t days = seconds / 86400;
  std::int64_t in_day = seconds % 86400;
  std::int64_t year;
  unsigned month, day;
  CivilFromDays(days, year, month, day);
  EFI_TIME time{};
  time.Year = static_cast<UINT16>(year);
  time.Month = static_cast<UINT8>(month);
  time.Day = static_cast<UINT8>(day);
  // The second of the day splits into clock fields: 3725 gives 1 hour, 2 minutes and 5 seconds.
  time.Hour = static_cast<UINT8>(in_day / 3600);
  time.Minute = static_cast<UINT8>(in_day / 60 % 60);
  time.Second = static_cast<UINT8>(in_day % 60);
  // The base time has whole seconds only, so the fraction comes from the virtual clock alone.
  time.Nanosecond = static_cast<UINT32>(clock_.NowNanoseconds() % 1'000'000'000);
  time.TimeZone = 0x07FF;  // EFI_UNSPECIFIED_TIMEZONE: local time
  time.Daylight = 0;
  return time;
}

}  // namespace sim
