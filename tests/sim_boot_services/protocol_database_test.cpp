// Handles, protocol interfaces, notify registrations and device path lookups.
#include <string>

#include "tests/sim_boot_services/fixture.h"

namespace sim::testing {
namespace {

// Exercises the protocol database through the boot services table and the simulator's own helpers:
// installing, replacing and removing interfaces, finding handles, walking registrations and
// matching device paths. Interfaces are mostly addresses of local ints, so a lookup is checked by
// comparing pointers. Notify functions reach their log or counter through the event context. In
// the notify tests the order is create the event, register it, then install, because a
// registration key covers what is installed after it. Tests of refused calls also check that the
// database is left as it was.
class ProtocolDatabaseTest : public BootServicesTest {};

// What a protocol notify function saw each time it ran.
struct NotifyLog {
  // The notify function receives nothing but its context pointer, so the log carries the boot
  // services table along with the GUID and the key.
  EFI_BOOT_SERVICES* bs;
  EFI_GUID protocol;
  // RegisterProtocolNotify writes the key here after the event has been created with this log as
  // context, so the log has to stay in place while the event can fire.
  void* registration = nullptr;
  std::vector<void*> found_without_key;  // LocateProtocol(protocol, NULL)
  std::vector<void*> found_with_key;     // LocateProtocol(protocol, registration), drained
};

void EFIAPI RecordNotify(EFI_EVENT, void* context) {
  auto* log = static_cast<NotifyLog*>(context);
  void* interface = nullptr;
  log->found_without_key.push_back(EFI_ERROR(log->bs->LocateProtocol(&log->protocol, nullptr, &interface)) ? nullptr
                                                                                                           : interface);
  while (!EFI_ERROR(log->bs->LocateProtocol(&log->protocol, log->registration, &interface)))
    log->found_with_key.push_back(interface);
}

TEST_F(ProtocolDatabaseTest, FirstSignalFindsAnInstanceInstalledEarlierAndLaterInstallsNotify) {
  EFI_GUID protocol = TestGuid(1);
  int earlier = 0, later = 0;
  EFI_HANDLE handle = nullptr;
  ASSERT_EQ(bs_->InstallProtocolInterface(&handle, &protocol, EFI_NATIVE_INTERFACE, &earlier), EFI_SUCCESS);

  NotifyLog log{bs_, protocol, nullptr, {}, {}};
  EFI_EVENT event = nullptr;
  ASSERT_EQ(bs_->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, RecordNotify, &log, &event), EFI_SUCCESS);
  ASSERT_EQ(bs_->RegisterProtocolNotify(&protocol, event, &log.registration), EFI_SUCCESS);
  EXPECT_TRUE(log.found_without_key.empty()) << "registering alone must not signal";

  // Signalling by hand right after registering is how a caller picks up instances that were there
  // already. The log is read on the next line, so the notification has to be delivered before
  // SignalEvent returns.
  ASSERT_EQ(bs_->SignalEvent(event), EFI_SUCCESS);
  ASSERT_EQ(log.found_without_key.size(), 1u);
  EXPECT_EQ(log.found_without_key[0], &earlier);
  EXPECT_TRUE(log.found_with_key.empty()) << "the key only names interfaces installed after registration";

  EFI_HANDLE second = nullptr;
  ASSERT_EQ(bs_->InstallProtocolInterface(&second, &protocol, EFI_NATIVE_INTERFACE, &later), EFI_SUCCESS);
  // The second run comes from the install itself. Which of the two instances the lookup without a
  // key returned is left unchecked, while the keyed lookup has to give the later one exactly once.
  ASSERT_EQ(log.found_without_key.size(), 2u);
  EXPECT_EQ(log.found_with_key, std::vector<void*>{&later});
}

// The three services that accept a registration key. The walk test runs once with each and expects
// the same sequence of handles.
enum class Walker { LocateHandle, LocateHandleBuffer, LocateProtocol };

class RegistrationWalkTest : public ProtocolDatabaseTest, public ::testing::WithParamInterface<Walker> {
 protected:
  // The next handle new for the registration, or null once there is none.
  EFI_HANDLE Next(void* registration, const EFI_GUID& protocol) {
    switch (GetParam()) {
      case Walker::LocateHandle: {
        EFI_HANDLE handle = nullptr;
        // The buffer has room for exactly one handle, and the size has to come back unchanged even
        // while further handles are waiting.
        UINTN size = sizeof handle;
        EFI_STATUS status = bs_->LocateHandle(ByRegisterNotify, nullptr, registration, &size, &handle);
        if (status == EFI_NOT_FOUND) return nullptr;
        EXPECT_EQ(status, EFI_SUCCESS);
        EXPECT_EQ(size, sizeof handle) << "one handle at a time";
        return handle;
      }
      case Walker::LocateHandleBuffer: {
        UINTN count = 0;
        EFI_HANDLE* buffer = nullptr;
        EFI_STATUS status = bs_->LocateHandleBuffer(ByRegisterNotify, nullptr, registration, &count, &buffer);
        if (status == EFI_NOT_FOUND) return nullptr;
        EXPECT_EQ(status, EFI_SUCCESS);
        EXPECT_EQ(count, 1u);
        // The handle is copied out before the buffer that holds it goes back to the pool.
        EFI_HANDLE handle = buffer[0];
        EXPECT_EQ(bs_->FreePool(buffer), EFI_SUCCESS);
        return handle;
      }
      case Walker::LocateProtocol: {
        void* interface = nullptr;
        if (bs_->LocateProtocol(&protocol, registration, &interface) == EFI_NOT_FOUND) return nullptr;
        // LocateProtocol yields an interface rather than a handle, so it is translated through the
        // two parallel vectors. That works for interfaces that went in through Install, each under
        // a distinct address.
        for (std::size_t i = 0; i < interfaces_.size(); ++i)
          if (interfaces_[i] == interface) return handles_[i];
        ADD_FAILURE() << "unknown interface";
        return nullptr;
      }
    }
    return nullptr;
  }

  // Handle and interface are appended together, so equal indexes in the two vectors belong to the
  // same install. Next depends on this pairing.
  EFI_HANDLE Install(const EFI_GUID& protocol, void* interface) {
    EFI_HANDLE handle = services_.InstallOnNewHandle(protocol, interface);
    handles_.push_back(handle);
    interfaces_.push_back(interface);
    return handle;
  }

  std::vector<EFI_HANDLE> handles_;
  std::vector<void*> interfaces_;
};

void EFIAPI CountNotify(EFI_EVENT, void* context) { ++*static_cast<int*>(context); }

TEST_P(RegistrationWalkTest, WalksNewInterfacesOncePerRegistrationInInstallOrder) {
  EFI_GUID protocol = TestGuid(2), other = TestGuid(3);
  int notified = 0;
  int a = 0, b = 0, c = 0, d = 0, e = 0;
  Install(protocol, &a);  // before registration: never walked
  EFI_EVENT event = nullptr;
  ASSERT_EQ(bs_->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CountNotify, &notified, &event), EFI_SUCCESS);
  void* first_key = nullptr;
  void* second_key = nullptr;
  // The same event is registered twice and yields two keys, each with its own position in the
  // walk.
  ASSERT_EQ(bs_->RegisterProtocolNotify(&protocol, event, &first_key), EFI_SUCCESS);
  ASSERT_EQ(bs_->RegisterProtocolNotify(&protocol, event, &second_key), EFI_SUCCESS);
  EFI_HANDLE hb = Install(protocol, &b);
  EFI_HANDLE hc = Install(protocol, &c);
  Install(other, &e);
  EFI_HANDLE hd = Install(protocol, &d);
  // Removing c before the first lookup means the walk has to pass over it and go from b straight
  // to d.
  ASSERT_EQ(services_.UninstallProtocol(hc, protocol, &c), EFI_SUCCESS);  // gone before anyone looked
  // The three are b, c and d. a was installed before the event was registered, and e belongs to
  // another protocol.
  EXPECT_EQ(notified, 3) << "one notification per install, though the event has two registrations";

  EXPECT_EQ(Next(first_key, protocol), hb);
  EXPECT_EQ(Next(first_key, protocol), hd);
  EXPECT_EQ(Next(first_key, protocol), nullptr);
  EXPECT_EQ(Next(second_key, protocol), hb) << "registrations walk independently";

  // Closing the event ends its registrations.
  ASSERT_EQ(bs_->CloseEvent(event), EFI_SUCCESS);
  UINTN size = sizeof(EFI_HANDLE);
  EFI_HANDLE handle = nullptr;
  // second_key has returned b but not yet d, so a live registration would still have a handle to
  // give. EFI_INVALID_PARAMETER therefore shows that the key itself has ended, as a finished walk
  // would report EFI_NOT_FOUND.
  EXPECT_EQ(bs_->LocateHandle(ByRegisterNotify, nullptr, second_key, &size, &handle), EFI_INVALID_PARAMETER);
}

INSTANTIATE_TEST_SUITE_P(Walkers, RegistrationWalkTest,
                         ::testing::Values(Walker::LocateHandle, Walker::LocateHandleBuffer, Walker::LocateProtocol));

TEST_F(ProtocolDatabaseTest, LocateProtocolKeyOfAnotherProtocolFindsNothing) {
  EFI_GUID protocol = TestGuid(4), other = TestGuid(5);
  int notified = 0, interface = 0;
  EFI_EVENT event = nullptr;
  void* key = nullptr;
  ASSERT_EQ(bs_->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CountNotify, &notified, &event), EFI_SUCCESS);
  ASSERT_EQ(bs_->RegisterProtocolNotify(&protocol, event, &key), EFI_SUCCESS);
  services_.InstallOnNewHandle(protocol, &interface);
  // The pointer starts out non-null so that the null expected below proves the failed lookup wrote
  // to it.
  void* found = &found;
  EXPECT_EQ(bs_->LocateProtocol(&other, key, &found), EFI_NOT_FOUND);
  EXPECT_EQ(found, nullptr);
  // The mismatched lookup must not use up the waiting interface: the same key with the right
  // protocol still finds it.
  EXPECT_EQ(bs_->LocateProtocol(&protocol, key, &found), EFI_SUCCESS);
  EXPECT_EQ(found, &interface);
}

TEST_F(ProtocolDatabaseTest, ReinstallReplacesTheInterfaceAndNotifiesAgain) {
  EFI_GUID protocol = TestGuid(6);
  int old_interface = 0, new_interface = 0, unrelated = 0, notified = 0;
  EFI_HANDLE handle = services_.InstallOnNewHandle(protocol, &old_interface);
  EFI_EVENT event = nullptr;
  void* key = nullptr;
  ASSERT_EQ(bs_->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CountNotify, &notified, &event), EFI_SUCCESS);
  ASSERT_EQ(bs_->RegisterProtocolNotify(&protocol, event, &key), EFI_SUCCESS);

  // The old interface named here is not the one installed, so the call has to fail and leave both
  // the handle and the notify count alone.
  EXPECT_EQ(bs_->ReinstallProtocolInterface(handle, &protocol, &unrelated, &new_interface), EFI_NOT_FOUND);
  ASSERT_EQ(bs_->ReinstallProtocolInterface(handle, &protocol, &old_interface, &new_interface), EFI_SUCCESS);
  // The count covers both calls above: the refused one adds nothing and the successful one adds
  // one.
  EXPECT_EQ(notified, 1);
  void* found = nullptr;
  ASSERT_EQ(bs_->HandleProtocol(handle, &protocol, &found), EFI_SUCCESS);
  EXPECT_EQ(found, &new_interface);
  // The replacement counts as new for the key, although the handle was created before the
  // registration.
  ASSERT_EQ(bs_->LocateProtocol(&protocol, key, &found), EFI_SUCCESS);
  EXPECT_EQ(found, &new_interface);
}

TEST_F(ProtocolDatabaseTest, HandleLivesAsLongAsItCarriesAnInterface) {
  EFI_GUID first = TestGuid(7), second = TestGuid(8);
  int a = 0, b = 0;
  EFI_HANDLE handle = nullptr;
  ASSERT_EQ(bs_->InstallProtocolInterface(&handle, &first, EFI_NATIVE_INTERFACE, &a), EFI_SUCCESS);
  // Installing onto a non-null handle adds to that handle, and the copy lets the test confirm that
  // the value passed in is not changed.
  EFI_HANDLE same = handle;
  ASSERT_EQ(bs_->InstallProtocolInterface(&same, &second, EFI_NATIVE_INTERFACE, &b), EFI_SUCCESS);
  EXPECT_EQ(same, handle);
  EXPECT_EQ(bs_->InstallProtocolInterface(&same, &second, EFI_NATIVE_INTERFACE, &b), EFI_INVALID_PARAMETER)
      << "a protocol appears once per handle";

  EXPECT_EQ(bs_->UninstallProtocolInterface(handle, &first, &b), EFI_NOT_FOUND) << "wrong interface";
  ASSERT_EQ(bs_->UninstallProtocolInterface(handle, &first, &a), EFI_SUCCESS);
  // The second protocol is still installed, which keeps the handle alive. Removing that one below
  // ends it.
  EXPECT_TRUE(services_.IsHandle(handle));
  ASSERT_EQ(bs_->UninstallProtocolInterface(handle, &second, &b), EFI_SUCCESS);
  EXPECT_FALSE(services_.IsHandle(handle));
  void* found = nullptr;
  EXPECT_EQ(bs_->HandleProtocol(handle, &first, &found), EFI_INVALID_PARAMETER) << "stale handle";
  EFI_HANDLE stale = handle;
  // A stale handle is not taken as a request for a new one. Just a null handle asks for that.
  EXPECT_EQ(bs_->InstallProtocolInterface(&stale, &first, EFI_NATIVE_INTERFACE, &a), EFI_INVALID_PARAMETER);
}

TEST_F(ProtocolDatabaseTest, LocateHandleReportsTheSizeItNeeds) {
  EFI_GUID protocol = TestGuid(9);
  int a = 0, b = 0;
  EFI_HANDLE ha = services_.InstallOnNewHandle(protocol, &a);
  EFI_HANDLE hb = services_.InstallOnNewHandle(protocol, &b);
  UINTN size = 0;
  // With size 0 and no buffer the call fails but writes the needed size, 2 * 8 = 16 bytes where
  // handles are 8 bytes wide. The next call passes that size on unchanged.
  EXPECT_EQ(bs_->LocateHandle(ByProtocol, &protocol, nullptr, &size, nullptr), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, 2 * sizeof(EFI_HANDLE));
  EFI_HANDLE handles[2] = {};
  ASSERT_EQ(bs_->LocateHandle(ByProtocol, &protocol, nullptr, &size, handles), EFI_SUCCESS);
  EXPECT_EQ(handles[0], ha);
  EXPECT_EQ(handles[1], hb);

  EFI_GUID absent = TestGuid(10);
  EXPECT_EQ(bs_->LocateHandle(ByProtocol, &absent, nullptr, &size, handles), EFI_NOT_FOUND);
  // A search by protocol needs a GUID, so leaving it out is a bad argument and not an empty
  // result.
  EXPECT_EQ(bs_->LocateHandle(ByProtocol, nullptr, nullptr, &size, handles), EFI_INVALID_PARAMETER);
  // The value 7 lies outside the search types UEFI defines, which run from 0 to 2.
  EXPECT_EQ(bs_->LocateHandle(static_cast<EFI_LOCATE_SEARCH_TYPE>(7), &protocol, nullptr, &size, handles),
            EFI_INVALID_PARAMETER);

  UINTN count = 0;
  EFI_HANDLE* all = nullptr;
  ASSERT_EQ(bs_->LocateHandleBuffer(AllHandles, nullptr, nullptr, &count, &all), EFI_SUCCESS);
  // The vectors are compared element by element, so the order has to agree as well as the set of
  // handles.
  EXPECT_EQ(std::vector<EFI_HANDLE>(all, all + count), services_.AllHandles());
  EXPECT_EQ(bs_->FreePool(all), EFI_SUCCESS);
}

// ---- Installing several interfaces at once ----

struct MultipleInstallCase {
  std::string name;
  bool onto_existing_handle;  // the handle already carries protocol 0
  bool duplicate_in_list;     // protocol 1 twice in the list
  bool device_path_known;     // the device path is already on another handle
  EFI_STATUS expected;
};

class MultipleInstallTest : public ProtocolDatabaseTest, public ::testing::WithParamInterface<MultipleInstallCase> {};

TEST_P(MultipleInstallTest, InstallsAllOrNothing) {
  const MultipleInstallCase& c = GetParam();
  EFI_GUID p0 = TestGuid(20), p1 = TestGuid(21), p2 = TestGuid(22);
  int i0 = 0, i1 = 0, i2 = 0;
  std::vector<UINT8> path = DevicePathBuilder().Node(1).Node(2).Build();
  std::vector<UINT8> same_path = path;
  if (c.device_path_known) services_.InstallOnNewHandle(EFI_DEVICE_PATH_PROTOCOL_GUID, AsPath(same_path));

  EFI_HANDLE handle = nullptr;
  if (c.onto_existing_handle) {
    ASSERT_EQ(services_.InstallProtocol(&handle, p0, &i0), EFI_SUCCESS);
  }
  EFI_HANDLE before = handle;
  std::size_t handles_before = services_.AllHandles().size();

  EFI_STATUS status = c.duplicate_in_list
                          ? bs_->InstallMultipleProtocolInterfaces(&handle, &p1, &i1, &EFI_DEVICE_PATH_PROTOCOL_GUID,
                                                                   AsPath(path), &p1, &i2, nullptr)
                          : bs_->InstallMultipleProtocolInterfaces(&handle, &p1, &i1, &EFI_DEVICE_PATH_PROTOCOL_GUID,
                                                                   AsPath(path), &p2, &i2, nullptr);
  EXPECT_EQ(status, c.expected);
  if (c.expected == EFI_SUCCESS) {
    EXPECT_EQ(services_.FindProtocol(handle, p1), &i1);
    EXPECT_EQ(services_.FindProtocol(handle, p2), &i2);
    return;
  }
  EXPECT_EQ(handle, before) << "the caller's handle is left as it was";
  EXPECT_EQ(services_.AllHandles().size(), handles_before) << "no handle left behind";
  EXPECT_TRUE(services_.FindHandles(p1).empty());
  EXPECT_TRUE(services_.FindHandles(p2).empty());
  if (c.onto_existing_handle) {
    EXPECT_EQ(services_.FindProtocol(handle, p0), &i0) << "what was there stays";
  }
}

// The duplicate runs both with and without an existing handle because the rollback differs: a new
// handle has to disappear, an existing one has to keep p0.
INSTANTIATE_TEST_SUITE_P(
    Cases, MultipleInstallTest,
    ::testing::Values(MultipleInstallCase{"NewHandle", false, false, false, EFI_SUCCESS},
                      MultipleInstallCase{"ExistingHandle", true, false, false, EFI_SUCCESS},
                      MultipleInstallCase{"DuplicateOnNewHandle", false, true, false, EFI_INVALID_PARAMETER},
                      MultipleInstallCase{"DuplicateOnExistingHandle", true, true, false, EFI_INVALID_PARAMETER},
                      MultipleInstallCase{"KnownDevicePath", false, false, true, EFI_ALREADY_STARTED}),
    [](const auto& info) { return info.param.name; });

TEST_F(ProtocolDatabaseTest, UninstallMultipleRestoresEverythingWhenOnePairIsWrong) {
  EFI_GUID p1 = TestGuid(23), p2 = TestGuid(24);
  int i1 = 0, i2 = 0, wrong = 0;
  EFI_HANDLE handle = nullptr;
  ASSERT_EQ(bs_->InstallMultipleProtocolInterfaces(&handle, &p1, &i1, &p2, &i2, nullptr), EFI_SUCCESS);
  // The first pair is right and the second is not, so p1 has to be on the handle afterwards even
  // though its own pair matched.
  EXPECT_EQ(bs_->UninstallMultipleProtocolInterfaces(handle, &p1, &i1, &p2, &wrong, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(services_.FindProtocol(handle, p1), &i1);
  EXPECT_EQ(services_.FindProtocol(handle, p2), &i2);
  // The same list with the right interface now succeeds, and with both protocols gone the handle
  // ends too.
  ASSERT_EQ(bs_->UninstallMultipleProtocolInterfaces(handle, &p1, &i1, &p2, &i2, nullptr), EFI_SUCCESS);
  EXPECT_FALSE(services_.IsHandle(handle));
}

// ---- LocateDevicePath ----

struct DevicePathCase {
  std::string name;
  std::vector<UINT8> query;
  int expected_handle;           // index into the handles below, -1 for none
  std::size_t remaining_offset;  // bytes of the query the match consumed
};

class LocateDevicePathTest : public ProtocolDatabaseTest, public ::testing::WithParamInterface<DevicePathCase> {};

TEST_P(LocateDevicePathTest, FindsTheLongestWholeNodePrefix) {
  const DevicePathCase& c = GetParam();
  EFI_GUID protocol = TestGuid(30);
  int interface = 0;
  // Handle 0: 1; handle 1: 1/2; handle 2: 1/2/3; handle 3: 1/2/3/4 without the protocol.
  std::vector<std::vector<UINT8>> paths = {
      DevicePathBuilder().Node(1).Build(), DevicePathBuilder().Node(1).Node(2).Build(),
      DevicePathBuilder().Node(1).Node(2).Node(3).Build(), DevicePathBuilder().Node(1).Node(2).Node(3).Node(4).Build()};
  std::vector<EFI_HANDLE> handles;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    EFI_HANDLE handle = nullptr;
    ASSERT_EQ(services_.InstallProtocol(&handle, EFI_DEVICE_PATH_PROTOCOL_GUID, AsPath(paths[i])), EFI_SUCCESS);
    if (i != 3) {
      ASSERT_EQ(services_.InstallProtocol(&handle, protocol, &interface), EFI_SUCCESS);
    }
    handles.push_back(handle);
  }
  std::vector<UINT8> query = c.query;
  EFI_DEVICE_PATH_PROTOCOL* remaining = AsPath(query);
  EFI_HANDLE device = nullptr;
  EFI_STATUS status = bs_->LocateDevicePath(&protocol, &remaining, &device);
  if (c.expected_handle < 0) {
    EXPECT_EQ(status, EFI_NOT_FOUND);
    EXPECT_EQ(remaining, AsPath(query)) << "the caller's path is untouched";
    return;
  }
  ASSERT_EQ(status, EFI_SUCCESS);
  EXPECT_EQ(device, handles[c.expected_handle]);
  EXPECT_EQ(reinterpret_cast<UINT8*>(remaining) - query.data(), static_cast<std::ptrdiff_t>(c.remaining_offset));
}

std::vector<UINT8> Malformed() {
  std::vector<UINT8> bytes = DevicePathBuilder().Node(1).Build();
  // Bytes 2 and 3 of a node hold its length, low byte first. The result is a length of 2, less
  // than the 4-byte header, and the lookup has to report no match instead of stepping by it.
  bytes[2] = 2;  // node shorter than its header
  return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LocateDevicePathTest,
    ::testing::Values(DevicePathCase{"DeeperThanAnyHandle",
                                     DevicePathBuilder().Node(1).Node(2).Node(3).Node(4).Node(5).Build(), 2, 15},
                      DevicePathCase{"ExactMatch", DevicePathBuilder().Node(1).Node(2).Build(), 1, 10},
                      DevicePathCase{"SharedRootOnly", DevicePathBuilder().Node(1).Node(9).Build(), 0, 5},
                      DevicePathCase{"NoMatch", DevicePathBuilder().Node(7).Build(), -1, 0},
                      DevicePathCase{"FirstInstanceOnly",
                                     DevicePathBuilder().Node(1).Node(2).EndInstance().Node(1).Node(2).Node(3).Build(),
                                     1, 10},
                      DevicePathCase{"Malformed", Malformed(), -1, 0}),
    [](const auto& info) { return info.param.name; });

TEST_F(ProtocolDatabaseTest, LocateDevicePathRejectsMissingArguments) {
  EFI_GUID protocol = TestGuid(31);
  std::vector<UINT8> path = DevicePathBuilder().Node(1).Build();
  EFI_DEVICE_PATH_PROTOCOL* remaining = AsPath(path);
  EFI_DEVICE_PATH_PROTOCOL* none = nullptr;
  EFI_HANDLE device = nullptr;
  // No handle carries this protocol, so a lookup that went ahead would return EFI_NOT_FOUND.
  // EFI_INVALID_PARAMETER shows that the arguments are checked first.
  EXPECT_EQ(bs_->LocateDevicePath(nullptr, &remaining, &device), EFI_INVALID_PARAMETER);
  EXPECT_EQ(bs_->LocateDevicePath(&protocol, nullptr, &device), EFI_INVALID_PARAMETER);
  // A valid pointer to a null path is refused just like a missing pointer.
  EXPECT_EQ(bs_->LocateDevicePath(&protocol, &none, &device), EFI_INVALID_PARAMETER);
  EXPECT_EQ(bs_->LocateDevicePath(&protocol, &remaining, nullptr), EFI_INVALID_PARAMETER);
}

}  // namespace
}  // namespace sim::testing
