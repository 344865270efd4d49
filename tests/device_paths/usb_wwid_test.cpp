// USB WWID nodes and short forms, and the cache behind them that other drivers share.
#include <gtest/gtest.h>

#include "boot_manager/core/device_path.h"
#include "boot_manager/core/device_path_usb_wwid.h"
#include "boot_manager/core/driver_state.h"
#include "sim/boot_services/boot_services.h"
#include "tests/device_paths/firmware_fixture.h"
#include "uefi/protocols/simple_file_system.h"
#include "uefi/protocols/usb_io.h"

namespace device_paths_test {
namespace {

// An MBR signature has four bytes; twelve zeros fill the rest of the 16-byte field. The value has
// to match the signature given in UsbMachine.
const Bytes kStickSignature = Fields().U32(0x1A2B3C4D).Raw(Bytes(12, 0));

// Describes two USB storage devices behind one controller. The stick on port 2 gets its strings
// from the test and holds one MBR partition; the reader on port 3 has a product string but no
// serial number, so it serves as the device that cannot be identified by WWID.
nlohmann::json UsbMachine(nlohmann::json stick_strings) {
  nlohmann::json partitions = {{{"number", 1},
                                {"start", 2048},
                                {"size", 60000},
                                {"format", "mbr"},
                                {"signature", "0x1A2B3C4D"},
                                {"volume", SourceFolderVolume("tests/device_paths/volumes/stick", "STICK")}}};
  return nlohmann::json::array({
      {{"kind", "pci-root-bridge"}, {"name", "pci0"}},
      {{"kind", "pci-device"}, {"name", "xhci"}, {"parent", "pci0"}, {"device", 0x14}, {"class", "0x0C0330"}},
      {{"kind", "usb-device"},
       {"name", "stick"},
       {"controller", "xhci"},
       {"port", 2},
       {"interface", 0},
       {"vendor_id", "0x0781"},
       {"product_id", "0x5581"},
       {"class", 8},
       {"strings", stick_strings},
       {"storage", {{"blocks", 65536}, {"partitions", partitions}}}},
      {{"kind", "usb-device"},
       {"name", "reader"},
       {"controller", "xhci"},
       {"port", 3},
       {"vendor_id", "0x05E3"},
       {"product_id", "0x0751"},
       {"strings", {{{"language", "0x0409"}, {"product", "Card Reader"}}}},
       {"storage", {{"blocks", 4096}, {"volume", SourceFolderVolume("tests/device_paths/volumes/plain", "")}}}},
  });
}

// The same serial text is spelled out in StickWwid, so the two must change together.
const nlohmann::json kEnglishSerial = {{{"language", "0x0409"}, {"serial", "4C5300012305"}}};

// Has no end node, so it can start a longer path, and its size of 12 + 6 + 6 = 24 bytes is the
// prefix length that the cache test expects.
Bytes StickDevice() { return Join({PciRoot(0), Pci(0x14, 0), Usb(2, 0)}); }
// Partition number, start, size and signature repeat the partition in UsbMachine; a difference
// would break the path comparisons.
Bytes StickPartition() { return HardDrive(1, 2048, 60000, kStickSignature, MBR_TYPE_PCAT, SIGNATURE_TYPE_MBR); }
Bytes StickWwid() { return UsbWwid(0, 0x0781, 0x5581, u"4C5300012305"); }

EFI_HANDLE UsbIoHandleAt(sim::Platform& platform, std::uint8_t port) {
  for (EFI_HANDLE handle : platform.Boot().FindHandles(EFI_USB_IO_PROTOCOL_GUID)) {
    auto* path =
        static_cast<EFI_DEVICE_PATH_PROTOCOL*>(platform.Boot().FindProtocol(handle, EFI_DEVICE_PATH_PROTOCOL_GUID));
    Bytes bytes = sim::CopyPath(path);
    if (bytes.size() >= 10 && bytes[bytes.size() - 6] == port) return handle;
  }
  return nullptr;
}

// A node or path a function made, with the status it gave.
struct BuiltNode {
  EFI_STATUS status;
  Bytes node;
};

std::size_t CacheSize() {
  std::size_t count = 0;
  ListEntry* head = &gDriverCore.SharedState->UsbWwidCache;
  // The list is circular and its head is not an entry, so the walk stops on coming back to the
  // head; an empty list counts zero.
  for (ListEntry* link = head->ForwardLink; link != head; link = link->ForwardLink) ++count;
  return count;
}

class UsbWwidCache : public FirmwareTest {
 protected:
  BuiltNode BuildNode(EFI_HANDLE handle) {
    EFI_DEVICE_PATH_PROTOCOL* node = nullptr;
    EFI_STATUS status = BuildUsbWwidNode(handle, &node);
    return {status, node != nullptr ? TakeNode(node) : Bytes{}};
  }
  BuiltNode ShortFormOf(Bytes full) {
    EFI_DEVICE_PATH_PROTOCOL* path = nullptr;
    EFI_STATUS status = ToUsbWwidShortForm(AsPath(full), &path);
    return {status, path != nullptr ? TakePath(path) : Bytes{}};
  }
  void EmptyCache() {
    ListEntry* head = &gDriverCore.SharedState->UsbWwidCache;
    while (head->ForwardLink != head) {
      auto* entry = ListRecord<UsbWwidCacheEntry>(head->ForwardLink, offsetof(UsbWwidCacheEntry, Link));
      ListRemove(&entry->Link);
      FreePool(entry->FullPath);
      FreePool(entry->WwidNode);
      FreePool(entry);
    }
  }
};

TEST_F(UsbWwidCache, NodeCarriesTheDescriptorsAndTheSerialNumber) {
  Start(UsbMachine(kEnglishSerial));
  EXPECT_EQ(BuildNode(UsbIoHandleAt(Platform(), 2)).node, StickWwid());
}

TEST_F(UsbWwidCache, SerialComesFromTheFirstLanguageThatHasIt) {
  Start(UsbMachine({{{"language", "0x0407"}, {"product", "Stick"}}, {{"language", "0x0409"}, {"serial", "ABC"}}}));
  EXPECT_EQ(BuildNode(UsbIoHandleAt(Platform(), 2)).node, UsbWwid(0, 0x0781, 0x5581, u"ABC"));
}

TEST_F(UsbWwidCache, ShortFormRoundTripsThroughTheCache) {
  Start(UsbMachine(kEnglishSerial));
  Bytes full = Path({StickDevice(), StickPartition(), File(u"\\EFI\\BOOT\\BOOTX64.EFI")});
  BuiltNode converted = ShortFormOf(full);
  EXPECT_EQ(converted.status, EFI_SUCCESS);
  Bytes& short_form = converted.node;
  EXPECT_EQ(short_form, Path({StickWwid(), StickPartition(), File(u"\\EFI\\BOOT\\BOOTX64.EFI")}));
  EXPECT_EQ(TakePath(FromUsbWwidShortForm(AsPath(short_form))), full);
}

TEST_F(UsbWwidCache, ShortFormWithOtherNodesExpandsBehindTheCachedDevice) {
  Start(UsbMachine(kEnglishSerial));
  // What an operating system may have written: the WWID, a hard drive node, a file.
  Bytes written = Path({StickWwid(), HardDrive(1, 2048, 60000, kStickSignature, MBR_TYPE_PCAT, SIGNATURE_TYPE_MBR),
                        File(u"\\EFI\\debian\\grubx64.efi")});
  // Expansion is the first call made here, so it cannot depend on an earlier ToUsbWwidShortForm.
  EXPECT_EQ(TakePath(FromUsbWwidShortForm(AsPath(written))),
            Path({StickDevice(), StickPartition(), File(u"\\EFI\\debian\\grubx64.efi")}));
}

TEST_F(UsbWwidCache, AShortFormThatCannotBeMadeForLackOfPoolSaysSo) {
  Start(UsbMachine(kEnglishSerial));
  Bytes full = Path({StickDevice(), StickPartition(), File(u"\\EFI\\BOOT\\BOOTX64.EFI")});
  EFI_DEVICE_PATH_PROTOCOL* made = nullptr;
  Platform().Boot().InjectAllocationFault({.every_later = true});
  EXPECT_EQ(ToUsbWwidShortForm(AsPath(full), &made), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(made, nullptr);
  Platform().Boot().ClearAllocationFaults();
  EXPECT_EQ(ToUsbWwidShortForm(AsPath(full), &made), EFI_SUCCESS);
  EXPECT_EQ(TakePath(made), Path({StickWwid(), StickPartition(), File(u"\\EFI\\BOOT\\BOOTX64.EFI")}));
  Bytes elsewhere = Path({File(u"\\x")});
  EXPECT_EQ(ToUsbWwidShortForm(AsPath(elsewhere), &made), EFI_NOT_FOUND);
}

TEST_F(UsbWwidCache, NothingWithoutASerialNumberOrAMatchingDevice) {
  Start(UsbMachine({{{"language", "0x0409"}, {"product", "Stick"}}}));
  for (std::uint8_t port : {2, 3}) {
    const BuiltNode built = BuildNode(UsbIoHandleAt(Platform(), port));
    EXPECT_EQ(built.status, EFI_NOT_FOUND) << "port " << int(port);
    EXPECT_TRUE(built.node.empty()) << "port " << int(port);
  }
  Bytes full = Path({StickDevice(), StickPartition(), File(u"\\EFI\\BOOT\\BOOTX64.EFI")});
  const BuiltNode converted = ShortFormOf(full);
  EXPECT_EQ(converted.status, EFI_NOT_FOUND);
  EXPECT_TRUE(converted.node.empty());
  Bytes unknown = Path({UsbWwid(0, 0x0781, 0x5581, u"OTHER"), File(u"\\x")});
  EXPECT_EQ(FromUsbWwidShortForm(AsPath(unknown)), nullptr);
  Bytes not_short = Path({File(u"\\x")});
  EXPECT_EQ(FromUsbWwidShortForm(AsPath(not_short)), nullptr);
  EXPECT_EQ(CacheSize(), 0u);
}

TEST_F(UsbWwidCache, RefreshKeepsOneEntryPerFileSystemAndDropsVanishedOnes) {
  Start(UsbMachine(kEnglishSerial));
  ASSERT_EQ(RefreshUsbWwidCache(), EFI_SUCCESS);
  // The second refresh must recognise the existing entry instead of adding a duplicate. The reader
  // gets no entry, as it has no serial number.
  ASSERT_EQ(RefreshUsbWwidCache(), EFI_SUCCESS);
  ASSERT_EQ(CacheSize(), 1u);
  auto* entry = ListRecord<UsbWwidCacheEntry>(gDriverCore.SharedState->UsbWwidCache.ForwardLink,
                                              offsetof(UsbWwidCacheEntry, Link));
  // The prefix length is the number of bytes at the start of FullPath that the WWID node stands
  // for, here 24; the partition node comes after it.
  EXPECT_EQ(entry->PrefixLength, StickDevice().size());
  EXPECT_EQ(sim::CopyPath(entry->FullPath), Path({StickDevice(), StickPartition()}));

  // The stick's file system goes away: its entry is dropped at the next refresh.
  for (EFI_HANDLE handle : HandlesWith(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID)) {
    void* fs = Platform().Boot().FindProtocol(handle, EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID);
    // HandlesWith returned its own vector, so uninstalling does not disturb the loop.
    ASSERT_EQ(Platform().Boot().UninstallProtocol(handle, EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID, fs), EFI_SUCCESS);
  }
  // No file system is left at all: that failure is reported, after the prune.
  EXPECT_EQ(RefreshUsbWwidCache(), EFI_NOT_FOUND);
  EXPECT_EQ(CacheSize(), 0u);
}

TEST_F(UsbWwidCache, RunningOutOfPoolAtAnyStepLeavesAConsistentCacheAndNoLeak) {
  Start(UsbMachine(kEnglishSerial));
  std::uint64_t baseline = PoolInUse();
  for (std::uint64_t nth = 1; nth <= 8; ++nth) {
    sim::AllocationFault fault;
    fault.nth = nth;
    Platform().Boot().InjectAllocationFault(fault);
    EFI_STATUS status = RefreshUsbWwidCache();
    Platform().Boot().ClearAllocationFaults();
    EXPECT_TRUE(status == EFI_SUCCESS || status == EFI_OUT_OF_RESOURCES) << nth;
    // A refresh that could not cache the stick says so.
    if (CacheSize() == 0) {
      EXPECT_EQ(status, EFI_OUT_OF_RESOURCES) << nth;
    }
    // An entry is either complete or absent.
    if (CacheSize() == 1) {
      auto* entry = ListRecord<UsbWwidCacheEntry>(gDriverCore.SharedState->UsbWwidCache.ForwardLink,
                                                  offsetof(UsbWwidCacheEntry, Link));
      ASSERT_NE(entry->FullPath, nullptr);
      ASSERT_NE(entry->WwidNode, nullptr);
      EmptyCache();
    }
    EXPECT_EQ(PoolInUse(), baseline) << "after a failure at allocation " << nth;
  }
  EXPECT_EQ(RefreshUsbWwidCache(), EFI_SUCCESS);
  EXPECT_EQ(CacheSize(), 1u);
}

// A short form that could not be made for want of pool is unknown, never "no short
// form": the caller would otherwise name the stick by its port.
TEST_F(UsbWwidCache, ShortFormUnderAFailedAllocationIsOutOfResources) {
  Start(UsbMachine(kEnglishSerial));
  const Bytes full = Path({StickDevice(), StickPartition(), File(u"\\EFI\\BOOT\\BOOTX64.EFI")});
  for (std::uint64_t nth = 1; nth <= 8; ++nth) {
    // Each round starts with an empty cache, so the refresh allocates every time.
    EmptyCache();
    sim::AllocationFault fault;
    fault.nth = nth;
    Platform().Boot().InjectAllocationFault(fault);
    const BuiltNode converted = ShortFormOf(full);
    Platform().Boot().ClearAllocationFaults();
    if (converted.status == EFI_SUCCESS) {
      EXPECT_EQ(converted.node, Path({StickWwid(), StickPartition(), File(u"\\EFI\\BOOT\\BOOTX64.EFI")})) << nth;
    } else {
      EXPECT_EQ(converted.status, EFI_OUT_OF_RESOURCES) << nth;
    }
  }
}

}  // namespace
}  // namespace device_paths_test
