// The platform's ACPI tables: an RSDP (revision 2) pointing at an XSDT that lists the
// FADT, whose PM timer block names the platform's ACPI PM timer port (24 bits, 4 bytes
// of I/O space) and whose DSDT is an empty one. The tables sit in one page the platform
// owns, shown in the memory map as EfiACPIReclaimMemory, and the RSDP is installed in
// the configuration table under EFI_ACPI_20_TABLE_GUID. There is no RSDT: host
// addresses do not fit its 32-bit entries, and operating systems take the XSDT.
#pragma once

#include <cstdint>
#include <memory>

#include "uefi/acpi.h"

namespace sim {

class BootServices;

class AcpiTables {
 public:
  AcpiTables(BootServices& boot, std::uint16_t pm_timer_port);
  ~AcpiTables();
  AcpiTables(const AcpiTables&) = delete;
  AcpiTables& operator=(const AcpiTables&) = delete;

  const ACPI_RSDP* Rsdp() const;

 private:
  struct PageDeleter {
    void operator()(std::uint8_t* page) const;
  };
  std::unique_ptr<std::uint8_t, PageDeleter> page_;
};

}  // namespace sim
