// CRC-32 and table headers, memory helpers, configuration tables, the monotonic count,
// the watchdog, call counting and ExitBootServices.
#include <string>

#include "sim/boot_services/crc32.h"
#include "tests/sim_boot_services/fixture.h"

namespace sim::testing {
namespace {

// Attaches a system table to the boot services, so tests can watch the table change as services
// are called. Installing a configuration table and leaving boot services both alter its fields,
// and HeaderCrcHolds then checks that the header's checksum was brought up to date. The other
// tests use only the services and the call counters from the common fixture.
class MiscServicesTest : public BootServicesTest {
 protected:
  MiscServicesTest() {
    system_table_.Hdr.Signature = EFI_SYSTEM_TABLE_SIGNATURE;
    system_table_.Hdr.HeaderSize = sizeof system_table_;
    system_table_.BootServices = bs_;
    // A non-null placeholder that no test calls through. It lets the ExitBootServices test see the
    // field being cleared.
    system_table_.ConOut = reinterpret_cast<EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL*>(&system_table_);
    services_.AttachSystemTable(&system_table_);
  }

  // The checksum is defined with its own field set to zero, so the field is cleared for the
  // computation and then put back. HeaderSize sets how many bytes are covered, here the whole
  // table and not just its header.
  static bool HeaderCrcHolds(EFI_TABLE_HEADER* header) {
    UINT32 stored = header->CRC32;
    header->CRC32 = 0;
    UINT32 computed = Crc32(header, header->HeaderSize);
    header->CRC32 = stored;
    return stored == computed;
  }

  EFI_SYSTEM_TABLE system_table_{};
};

struct CrcCase {
  std::string text;
  UINT32 crc;
};

class CalculateCrc32Test : public MiscServicesTest, public ::testing::WithParamInterface<CrcCase> {};

TEST_P(CalculateCrc32Test, ComputesTheStandardCrc) {
  // A local copy, since the service takes a pointer to non-const data.
  std::string text = GetParam().text;
  UINT32 crc = 0;
  ASSERT_EQ(bs_->CalculateCrc32(text.data(), text.size(), &crc), EFI_SUCCESS);
  EXPECT_EQ(crc, GetParam().crc);
}

// The first vector is the standard check value for CRC-32.
INSTANTIATE_TEST_SUITE_P(Vectors, CalculateCrc32Test,
                         ::testing::Values(CrcCase{"123456789", 0xCBF43926u}, CrcCase{"a", 0xE8B7BE43u},
                                           CrcCase{"The quick brown fox jumps over the lazy dog", 0x414FA339u}));

TEST_F(MiscServicesTest, CalculateCrc32RejectsMissingArguments) {
  UINT32 crc = 0;
  char byte = 0;
  EXPECT_EQ(bs_->CalculateCrc32(nullptr, 1, &crc), EFI_INVALID_PARAMETER);
  // An empty range is an error, not a checksum of nothing.
  EXPECT_EQ(bs_->CalculateCrc32(&byte, 0, &crc), EFI_INVALID_PARAMETER);
  EXPECT_EQ(bs_->CalculateCrc32(&byte, 1, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(MiscServicesTest, TableHeaderIsComplete) {
  EXPECT_EQ(bs_->Hdr.Signature, EFI_BOOT_SERVICES_SIGNATURE);
  EXPECT_EQ(bs_->Hdr.Revision, kBootServicesRevision);
  EXPECT_EQ(bs_->Hdr.HeaderSize, sizeof(EFI_BOOT_SERVICES));
  EXPECT_TRUE(HeaderCrcHolds(&bs_->Hdr));
  // After the header the table consists of pointer-sized members, so it can be walked as an array.
  // A service left unset shows up as null, and Reserved is the one member skipped.
  const auto* members = reinterpret_cast<void* const*>(reinterpret_cast<const UINT8*>(bs_) + sizeof(EFI_TABLE_HEADER));
  for (std::size_t i = 0; i < (sizeof(EFI_BOOT_SERVICES) - sizeof(EFI_TABLE_HEADER)) / sizeof(void*); ++i)
    if (&members[i] != reinterpret_cast<void* const*>(&bs_->Reserved)) {
      EXPECT_NE(members[i], nullptr) << "member " << i;
    }
}

TEST_F(MiscServicesTest, CopyMemHandlesOverlapAndSetMemFills) {
  char text[] = "abcdef";
  // Copies "abcd" one place to the right over itself. A plain forward byte copy would read what it
  // had just written and give "aaaaaf".
  bs_->CopyMem(text + 1, text, 4);
  EXPECT_STREQ(text, "aabcdf");
  bs_->SetMem(text, 3, 'z');
  EXPECT_STREQ(text, "zzzcdf");
  EXPECT_EQ(Calls("BootServices.CopyMem"), 1u);
}

void EFIAPI CountNotify(EFI_EVENT, void* context) { ++*static_cast<int*>(context); }

TEST_F(MiscServicesTest, ConfigurationTablesAreAddedReplacedAndDeletedInTheSystemTable) {
  EFI_GUID first = TestGuid(90), second = TestGuid(91);
  int a = 0, b = 0, c = 0, notified = 0;
  EFI_EVENT event = nullptr;
  // Joined to the group of second only, so installing first must not notify.
  ASSERT_EQ(bs_->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CountNotify, &notified, &second, &event), EFI_SUCCESS);

  ASSERT_EQ(bs_->InstallConfigurationTable(&first, &a), EFI_SUCCESS);
  ASSERT_EQ(bs_->InstallConfigurationTable(&second, &b), EFI_SUCCESS);
  ASSERT_EQ(bs_->InstallConfigurationTable(&second, &c), EFI_SUCCESS);
  // One notification for adding second and one for replacing it.
  EXPECT_EQ(notified, 2) << "the table's GUID names an event group";
  // Replacing a table reuses its entry, so three installs leave two entries.
  ASSERT_EQ(system_table_.NumberOfTableEntries, 2u);
  EXPECT_EQ(system_table_.ConfigurationTable[1].VendorGuid, second);
  EXPECT_EQ(system_table_.ConfigurationTable[1].VendorTable, &c);
  // The checksum covers the entry count and the table pointer, so each change has to recompute it.
  EXPECT_TRUE(HeaderCrcHolds(&system_table_.Hdr));

  // A null table deletes the entry, and the one behind it moves up to index 0.
  ASSERT_EQ(bs_->InstallConfigurationTable(&first, nullptr), EFI_SUCCESS);
  ASSERT_EQ(system_table_.NumberOfTableEntries, 1u);
  EXPECT_EQ(system_table_.ConfigurationTable[0].VendorGuid, second);
  EXPECT_EQ(bs_->InstallConfigurationTable(&first, nullptr), EFI_NOT_FOUND);
  EXPECT_EQ(bs_->InstallConfigurationTable(nullptr, &a), EFI_INVALID_PARAMETER);
  EXPECT_TRUE(HeaderCrcHolds(&system_table_.Hdr));
}

TEST_F(MiscServicesTest, MonotonicCountAndWatchdog) {
  UINT64 first = 0, second = 0;
  ASSERT_EQ(bs_->GetNextMonotonicCount(&first), EFI_SUCCESS);
  ASSERT_EQ(bs_->GetNextMonotonicCount(&second), EFI_SUCCESS);
  EXPECT_GT(second, first);
  EXPECT_EQ(bs_->GetNextMonotonicCount(nullptr), EFI_INVALID_PARAMETER);

  // The timeout is in seconds and Stall takes microseconds. After 4 s the watchdog still holds,
  // and it expires when the total reaches exactly 5 s. The clock is virtual.
  ASSERT_EQ(bs_->SetWatchdogTimer(5, 0x10000, 0, nullptr), EFI_SUCCESS);
  bs_->Stall(4'000'000);
  EXPECT_FALSE(services_.Watchdog().expired);
  bs_->Stall(1'000'000);
  EXPECT_TRUE(services_.Watchdog().expired);
  // A timeout of 0 disarms the watchdog and does not expire it at once.
  ASSERT_EQ(bs_->SetWatchdogTimer(0, 0, 0, nullptr), EFI_SUCCESS);
  EXPECT_FALSE(services_.Watchdog().armed);
}

TEST_F(MiscServicesTest, EveryCallThroughTheTableIsCounted) {
  void* interface = nullptr;
  EFI_GUID protocol = TestGuid(92);
  // No such protocol is installed yet; failed calls are counted like any others.
  bs_->LocateProtocol(&protocol, nullptr, &interface);
  bs_->LocateProtocol(&protocol, nullptr, &interface);
  bs_->Stall(1);
  EXPECT_EQ(Calls("BootServices.LocateProtocol"), 2u);
  EXPECT_EQ(Calls("BootServices.Stall"), 1u);
  services_.InstallOnNewHandle(protocol, &interface);
  EXPECT_EQ(Calls("BootServices.InstallProtocolInterface"), 0u) << "the simulator's own helpers are not counted";
}

// ---- ExitBootServices ----

struct ExitProbe {
  EFI_BOOT_SERVICES* bs;
  // Shared by all probes of a test, so it records the order in which they are notified.
  std::vector<std::string>* log;
  std::string name;
  // Makes the notify function allocate during the exit, which the services must report as a
  // violation.
  bool allocates = false;
};

void EFIAPI ExitNotify(EFI_EVENT, void* context) {
  auto* probe = static_cast<ExitProbe*>(context);
  probe->log->push_back(probe->name);
  if (probe->allocates) {
    void* buffer = nullptr;
    probe->bs->AllocatePool(EfiBootServicesData, 4, &buffer);
  }
}

TEST_F(MiscServicesTest, ExitBootServicesChecksTheMapKeyNotifiesAndThenRefusesService) {
  std::vector<std::string> log;
  ExitProbe before{bs_, &log, "before"};
  ExitProbe by_type{bs_, &log, "by-type", true};
  ExitProbe by_group{bs_, &log, "by-group"};
  EFI_EVENT event = nullptr;
  ASSERT_EQ(bs_->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, ExitNotify, &before, &kEventGroupBeforeExitBootServices,
                               &event),
            EFI_SUCCESS);
  ASSERT_EQ(bs_->CreateEvent(EVT_SIGNAL_EXIT_BOOT_SERVICES, TPL_NOTIFY, ExitNotify, &by_type, &event), EFI_SUCCESS);
  ASSERT_EQ(bs_->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, ExitNotify, &by_group,
                               &EFI_EVENT_GROUP_EXIT_BOOT_SERVICES, &event),
            EFI_SUCCESS);
  EFI_EVENT timer = nullptr;
  ASSERT_EQ(bs_->CreateEvent(EVT_TIMER, 0, nullptr, nullptr, &timer), EFI_SUCCESS);
  ASSERT_EQ(bs_->SetTimer(timer, TimerRelative, 10), EFI_SUCCESS);

  UINTN size = 0, key = 0, descriptor_size = 0;
  UINT32 version = 0;
  ASSERT_EQ(bs_->GetMemoryMap(&size, nullptr, &key, &descriptor_size, &version), EFI_BUFFER_TOO_SMALL);
  std::vector<UINT8> map(size + 8 * descriptor_size);  // room for the map to grow, as loaders leave
  size = map.size();
  ASSERT_EQ(bs_->GetMemoryMap(&size, reinterpret_cast<EFI_MEMORY_DESCRIPTOR*>(map.data()), &key, &descriptor_size,
                              &version),
            EFI_SUCCESS);
  void* late = nullptr;
  ASSERT_EQ(bs_->AllocatePool(EfiBootServicesData, 16, &late), EFI_SUCCESS);  // the map moved on
  EXPECT_EQ(bs_->ExitBootServices(services_.CoreImageHandle(), key), EFI_INVALID_PARAMETER);
  EXPECT_EQ(log, std::vector<std::string>{"before"});
  EXPECT_FALSE(services_.ExitedBootServices());

  size = map.size();
  ASSERT_EQ(bs_->GetMemoryMap(&size, reinterpret_cast<EFI_MEMORY_DESCRIPTOR*>(map.data()), &key, &descriptor_size,
                              &version),
            EFI_SUCCESS);
  ASSERT_EQ(bs_->ExitBootServices(services_.CoreImageHandle(), key), EFI_SUCCESS);
  EXPECT_EQ(log, (std::vector<std::string>{"before", "by-type", "by-group"})) << "the first group is signalled once";
  EXPECT_EQ(services_.ExitNotifyViolations(), std::vector<std::string>{"AllocatePool"});
  EXPECT_TRUE(services_.ExitedBootServices());
  EXPECT_EQ(system_table_.BootServices, nullptr);
  EXPECT_EQ(system_table_.ConOut, nullptr);
  EXPECT_TRUE(HeaderCrcHolds(&system_table_.Hdr));

  EXPECT_EQ(bs_->FreePool(late), EFI_UNSUPPORTED);
  bs_->Stall(1000);
  EXPECT_EQ(bs_->CheckEvent(timer), EFI_UNSUPPORTED);
  EXPECT_EQ(services_.CallsAfterExit(), (std::vector<std::string>{"FreePool", "Stall", "CheckEvent"}));
}

}  // namespace
}  // namespace sim::testing
