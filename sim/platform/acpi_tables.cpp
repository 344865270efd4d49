#include "sim/platform/acpi_tables.h"

#include <cstdlib>
#include <cstring>

#include "sim/boot_services/boot_services.h"

namespace sim {
namespace {

constexpr std::size_t kPage = 4096;
// Where each table sits in the page.
constexpr std::size_t kRsdpAt = 0, kXsdtAt = 64, kFadtAt = 128, kDsdtAt = 512;
constexpr std::size_t kXsdtLength = sizeof(ACPI_TABLE_HEADER) + 8;

std::uint8_t Checksum(const std::uint8_t* bytes, std::size_t length) {
  std::uint8_t sum = 0;
  for (std::size_t i = 0; i < length; ++i) sum = static_cast<std::uint8_t>(sum + bytes[i]);
  return static_cast<std::uint8_t>(-sum);
}

void FillHeader(std::uint8_t* at, const char (&signature)[5], std::uint32_t length, std::uint8_t revision) {
  ACPI_TABLE_HEADER header{};
  std::memcpy(header.Signature, signature, 4);
  header.Length = length;
  header.Revision = revision;
  std::memcpy(header.OemId, "SELVAN", 6);
  std::memcpy(header.OemTableId, "SIMPLAT ", 8);
  header.OemRevision = 1;
  std::memcpy(&header.CreatorId, "SLVN", 4);
  header.CreatorRevision = 1;
  std::memcpy(at, &header, sizeof header);
}

void Seal(std::uint8_t* table, std::uint32_t length) {
  table[offsetof(ACPI_TABLE_HEADER, Checksum)] = 0;
  table[offsetof(ACPI_TABLE_HEADER, Checksum)] = Checksum(table, length);
}

std::uint64_t Address(const std::uint8_t* at) { return reinterpret_cast<std::uintptr_t>(at); }

}  // namespace

void AcpiTables::PageDeleter::operator()(std::uint8_t* page) const { std::free(page); }

AcpiTables::AcpiTables(BootServices& boot, std::uint16_t pm_timer_port)
    : page_(static_cast<std::uint8_t*>(std::aligned_alloc(kPage, kPage))) {
  std::uint8_t* page = page_.get();
  std::memset(page, 0, kPage);

  FillHeader(page + kDsdtAt, "DSDT", sizeof(ACPI_TABLE_HEADER), 2);
  Seal(page + kDsdtAt, sizeof(ACPI_TABLE_HEADER));

  ACPI_FADT fadt{};
  fadt.PmTmrBlk = pm_timer_port;
  fadt.PmTmrLen = 4;
  fadt.XPmTmrBlk = {ACPI_ADDRESS_SPACE_SYSTEM_IO, 32, 0, ACPI_ACCESS_SIZE_DWORD, pm_timer_port};
  fadt.XDsdt = Address(page + kDsdtAt);
  fadt.MinorVersion = 5;
  std::memcpy(page + kFadtAt, &fadt, sizeof fadt);
  FillHeader(page + kFadtAt, "FACP", sizeof fadt, 6);
  Seal(page + kFadtAt, sizeof fadt);

  FillHeader(page + kXsdtAt, "XSDT", kXsdtLength, 1);
  const std::uint64_t fadt_address = Address(page + kFadtAt);
  std::memcpy(page + kXsdtAt + sizeof(ACPI_TABLE_HEADER), &fadt_address, 8);
  Seal(page + kXsdtAt, kXsdtLength);

  ACPI_RSDP rsdp{};
  std::memcpy(rsdp.Signature, "RSD PTR ", 8);
  std::memcpy(rsdp.OemId, "SELVAN", 6);
  rsdp.Revision = 2;
  rsdp.Length = sizeof rsdp;
  rsdp.XsdtAddress = Address(page + kXsdtAt);
  std::memcpy(page + kRsdpAt, &rsdp, sizeof rsdp);
  page[kRsdpAt + offsetof(ACPI_RSDP, Checksum)] = Checksum(page + kRsdpAt, 20);
  page[kRsdpAt + offsetof(ACPI_RSDP, ExtendedChecksum)] = Checksum(page + kRsdpAt, sizeof rsdp);

  boot.AddFirmwareMemory(Address(page), 1, EfiACPIReclaimMemory);
  boot.Table()->InstallConfigurationTable(const_cast<EFI_GUID*>(&EFI_ACPI_20_TABLE_GUID), page + kRsdpAt);
}

AcpiTables::~AcpiTables() = default;

const ACPI_RSDP* AcpiTables::Rsdp() const { return reinterpret_cast<const ACPI_RSDP*>(page_.get() + kRsdpAt); }

}  // namespace sim
