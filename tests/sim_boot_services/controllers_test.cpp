// ConnectController/DisconnectController with drivers registered with the simulator,
// and the driver disconnects that uninstall, reinstall and exclusive opens cause.
#include <string>

#include "tests/sim_boot_services/fixture.h"

namespace sim::testing {
namespace {

using Log = std::vector<std::string>;

// A driver in the shape of a real one: it manages controllers that carry `consumes`
// (opened BY_DRIVER) and, if `produces` is set, creates one child carrying it.
struct FakeDriver {
  EFI_BOOT_SERVICES* bs;
  std::string name;
  EFI_GUID consumes;
  // Must be set for a driver that creates children: stop dereferences it for each child it is
  // handed.
  std::optional<EFI_GUID> produces;
  // Drivers of one test share this log, so it shows the order of calls across drivers.
  Log* log;
  // Serves as an address to install; its value is not read.
  int child_interface = 0;

  // The callbacks capture `this`, so the FakeDriver must stay at its address for as long as the
  // services may call it.
  DriverCallbacks Callbacks(UINT32 version) {
    DriverCallbacks callbacks;
    callbacks.name = name;
    callbacks.version = version;
    // Tests the controller with the same BY_DRIVER open that start uses, then closes it so that
    // the probe leaves no trace. If another driver holds the interface, the open fails and its
    // error is the answer.
    callbacks.supported = [this](EFI_HANDLE driver, EFI_HANDLE controller, EFI_DEVICE_PATH_PROTOCOL*) {
      void* interface = nullptr;
      EFI_STATUS status =
          bs->OpenProtocol(controller, &consumes, &interface, driver, controller, EFI_OPEN_PROTOCOL_BY_DRIVER);
      if (EFI_ERROR(status)) return status;
      bs->CloseProtocol(controller, &consumes, driver, controller);
      return EFI_SUCCESS;
    };
    // Keeps the BY_DRIVER open, which is what marks the controller as managed. The log entry comes
    // after the open, so a refused start is not logged.
    callbacks.start = [this](EFI_HANDLE driver, EFI_HANDLE controller, EFI_DEVICE_PATH_PROTOCOL*) {
      void* interface = nullptr;
      EFI_STATUS status =
          bs->OpenProtocol(controller, &consumes, &interface, driver, controller, EFI_OPEN_PROTOCOL_BY_DRIVER);
      if (EFI_ERROR(status)) return status;
      log->push_back(name + ":start");
      if (produces) {
        // A null handle asks InstallProtocolInterface to create a new one.
        EFI_HANDLE child = nullptr;
        bs->InstallProtocolInterface(&child, &*produces, EFI_NATIVE_INTERFACE, &child_interface);
        // This open records the child as belonging to the controller. Recursive connect and
        // disconnect find children through such records.
        bs->OpenProtocol(controller, &consumes, &interface, driver, child, EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
      }
      return EFI_SUCCESS;
    };
    // Called with a list of children to destroy them, and with a count of 0 to let go of the
    // controller itself. For each child the open on the parent is closed before the child's
    // interface is removed; the BY_DRIVER open survives until the call with 0.
    callbacks.stop = [this](EFI_HANDLE driver, EFI_HANDLE controller, UINTN count, EFI_HANDLE* children) {
      for (UINTN i = 0; i < count; ++i) {
        bs->CloseProtocol(controller, &consumes, driver, children[i]);
        bs->UninstallProtocolInterface(children[i], &*produces, &child_interface);
      }
      if (count == 0) bs->CloseProtocol(controller, &consumes, driver, controller);
      log->push_back(name + (count == 0 ? ":stop" : ":stop-children"));
      return EFI_SUCCESS;
    };
    return callbacks;
  }
};

class ControllersTest : public BootServicesTest {
 protected:
  EFI_HANDLE Register(FakeDriver& driver, UINT32 version) {
    return services_.RegisterDriver(driver.Callbacks(version));
  }

  // OpenProtocolInformation allocates the entry array from pool and the caller has to free it.
  UINTN OpenCount(EFI_HANDLE handle, const EFI_GUID& protocol) {
    EFI_OPEN_PROTOCOL_INFORMATION_ENTRY* entries = nullptr;
    UINTN count = 0;
    EXPECT_EQ(bs_->OpenProtocolInformation(handle, &protocol, &entries, &count), EFI_SUCCESS);
    bs_->FreePool(entries);
    return count;
  }

  EFI_GUID bus_ = TestGuid(70);
  EFI_GUID child_ = TestGuid(71);
  int bus_interface_ = 0;
  Log log_;
};

TEST_F(ControllersTest, ConnectTriesDriversByVersionAndStartsEachOnce) {
  FakeDriver low{bs_, "low", bus_, std::nullopt, &log_};
  FakeDriver high{bs_, "high", bus_, std::nullopt, &log_};
  // The lower version is registered first, so a pass cannot come from registration order.
  EFI_HANDLE low_handle = Register(low, 0x10);
  Register(high, 0x20);
  EFI_HANDLE controller = services_.InstallOnNewHandle(bus_, &bus_interface_);
  EFI_HANDLE other = services_.InstallOnNewHandle(bus_, &bus_interface_);

  // "high" (0x20) is tried before "low" (0x10) and takes the BY_DRIVER open. The probe of "low"
  // then fails, which leaves one log entry.
  EXPECT_EQ(bs_->ConnectController(controller, nullptr, nullptr, FALSE), EFI_SUCCESS);
  EXPECT_EQ(log_, Log{"high:start"});
  EXPECT_EQ(bs_->ConnectController(controller, nullptr, nullptr, FALSE), EFI_NOT_FOUND) << "already managed";

  // The list of driver handles ends with a null handle. Without it ConnectController would read
  // past the array.
  EFI_HANDLE named[] = {low_handle, nullptr};
  EXPECT_EQ(bs_->ConnectController(other, named, nullptr, FALSE), EFI_SUCCESS);
  EXPECT_EQ(log_, (Log{"high:start", "low:start"})) << "a driver the caller names goes first";

  EFI_GUID unmanaged = TestGuid(72);
  EFI_HANDLE lonely = services_.InstallOnNewHandle(unmanaged, &bus_interface_);
  EXPECT_EQ(bs_->ConnectController(lonely, nullptr, nullptr, FALSE), EFI_NOT_FOUND);
  std::vector<UINT8> end = DevicePathBuilder().Build();
  EXPECT_EQ(bs_->ConnectController(lonely, nullptr, AsPath(end), FALSE), EFI_SUCCESS)
      << "nothing to connect for an end node";
  // The address of a local variable is a valid pointer but no handle in the database.
  int dummy = 0;
  EXPECT_EQ(bs_->ConnectController(&dummy, nullptr, nullptr, FALSE), EFI_INVALID_PARAMETER);
}

TEST_F(ControllersTest, RecursiveConnectReachesTheChildrenAndDisconnectStopsThemFirst) {
  FakeDriver bus{bs_, "bus", bus_, child_, &log_};
  FakeDriver leaf{bs_, "leaf", child_, std::nullopt, &log_};
  Register(bus, 0x10);
  Register(leaf, 0x10);
  EFI_HANDLE controller = services_.InstallOnNewHandle(bus_, &bus_interface_);

  // Without recursion the bus driver creates the child, but "leaf" is not offered to it.
  ASSERT_EQ(bs_->ConnectController(controller, nullptr, nullptr, FALSE), EFI_SUCCESS);
  EXPECT_EQ(log_, Log{"bus:start"});
  ASSERT_EQ(services_.FindHandles(child_).size(), 1u);
  EFI_HANDLE child = services_.FindHandles(child_)[0];
  // The status speaks for the controller itself, where "bus" already runs and nothing new starts.
  // The child is connected all the same, so the log has to be checked as well.
  ASSERT_EQ(bs_->ConnectController(controller, nullptr, nullptr, TRUE), EFI_NOT_FOUND);
  EXPECT_EQ(log_, (Log{"bus:start", "leaf:start"})) << "recursion connects the child even so";

  ASSERT_EQ(bs_->DisconnectController(child, nullptr, nullptr), EFI_SUCCESS);
  // One disconnect makes two stop calls: first with the child in the list, then with a count of 0.
  ASSERT_EQ(bs_->DisconnectController(controller, nullptr, nullptr), EFI_SUCCESS);
  EXPECT_EQ(log_, (Log{"bus:start", "leaf:start", "leaf:stop", "bus:stop-children", "bus:stop"}));
  // Removing the child's last protocol also deletes its handle.
  EXPECT_FALSE(services_.IsHandle(child));
  EXPECT_EQ(OpenCount(controller, bus_), 0u);
  EXPECT_EQ(bs_->DisconnectController(controller, nullptr, nullptr), EFI_SUCCESS) << "nothing left to stop";
  EXPECT_EQ(bs_->DisconnectController(controller, &log_, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(ControllersTest, DisconnectingOneChildLeavesTheDriverOnTheController) {
  FakeDriver bus{bs_, "bus", bus_, child_, &log_};
  Register(bus, 0x10);
  EFI_HANDLE controller = services_.InstallOnNewHandle(bus_, &bus_interface_);
  ASSERT_EQ(bs_->ConnectController(controller, nullptr, nullptr, FALSE), EFI_SUCCESS);
  EFI_HANDLE child = services_.FindHandles(child_).at(0);
  // Naming a child limits the stop to that child, so the call with a count of 0 does not follow.
  ASSERT_EQ(bs_->DisconnectController(controller, nullptr, child), EFI_SUCCESS);
  EXPECT_EQ(log_, (Log{"bus:start", "bus:stop-children"}));
  // Of the two opens made by start, the BY_CHILD_CONTROLLER one went with the child.
  EXPECT_EQ(OpenCount(controller, bus_), 1u) << "still opened BY_DRIVER";
}

TEST_F(ControllersTest, UninstallAndReinstallStopTheDriverUsingTheInterface) {
  FakeDriver bus{bs_, "bus", bus_, std::nullopt, &log_};
  Register(bus, 0x10);
  EFI_HANDLE controller = services_.InstallOnNewHandle(bus_, &bus_interface_);
  ASSERT_EQ(bs_->ConnectController(controller, nullptr, nullptr, FALSE), EFI_SUCCESS);

  int replacement = 0;
  // The driver must let go of the old interface before it is swapped, and the controller is
  // connected again afterwards so that the driver picks up the new one.
  ASSERT_EQ(bs_->ReinstallProtocolInterface(controller, &bus_, &bus_interface_, &replacement), EFI_SUCCESS);
  EXPECT_EQ(log_, (Log{"bus:start", "bus:stop", "bus:start"})) << "stopped, then connected again";

  // The interface pointer has to match the installed one, which is `&replacement` since the
  // reinstall.
  ASSERT_EQ(bs_->UninstallProtocolInterface(controller, &bus_, &replacement), EFI_SUCCESS);
  EXPECT_EQ(log_.back(), "bus:stop");
  EXPECT_FALSE(services_.IsHandle(controller));
}

TEST_F(ControllersTest, UninstallIsRefusedWhileAUserThatIsNoDriverHoldsTheInterface) {
  int agent_interface = 0, other = 0;
  EFI_HANDLE agent = services_.InstallOnNewHandle(TestGuid(73), &agent_interface);
  EFI_HANDLE controller = services_.InstallOnNewHandle(bus_, &bus_interface_);
  void* interface = nullptr;
  // The agent holds the interface as a driver would, but no callbacks are registered for its
  // handle. There is no stop function to call, so the interface cannot be freed.
  ASSERT_EQ(bs_->OpenProtocol(controller, &bus_, &interface, agent, controller, EFI_OPEN_PROTOCOL_BY_DRIVER),
            EFI_SUCCESS);
  EXPECT_EQ(bs_->UninstallProtocolInterface(controller, &bus_, &bus_interface_), EFI_ACCESS_DENIED);
  EXPECT_EQ(bs_->ReinstallProtocolInterface(controller, &bus_, &bus_interface_, &other), EFI_ACCESS_DENIED);
  // The refused calls must leave the old interface in place.
  EXPECT_EQ(services_.FindProtocol(controller, bus_), &bus_interface_);
}

TEST_F(ControllersTest, AnExclusiveOpenTakesTheInterfaceAwayFromItsDriver) {
  FakeDriver bus{bs_, "bus", bus_, std::nullopt, &log_};
  Register(bus, 0x10);
  EFI_HANDLE controller = services_.InstallOnNewHandle(bus_, &bus_interface_);
  ASSERT_EQ(bs_->ConnectController(controller, nullptr, nullptr, FALSE), EFI_SUCCESS);
  int app_interface = 0;
  // The two app handles exist just to be named as agents, so they can share one dummy interface.
  EFI_HANDLE app = services_.InstallOnNewHandle(TestGuid(74), &app_interface);
  EFI_HANDLE second_app = services_.InstallOnNewHandle(TestGuid(75), &app_interface);

  void* interface = nullptr;
  // An exclusive open first disconnects the driver that holds the interface BY_DRIVER, hence the
  // stop in the log.
  ASSERT_EQ(bs_->OpenProtocol(controller, &bus_, &interface, app, nullptr, EFI_OPEN_PROTOCOL_EXCLUSIVE), EFI_SUCCESS);
  EXPECT_EQ(interface, &bus_interface_);
  EXPECT_EQ(log_, (Log{"bus:start", "bus:stop"}));
  // The holder is now an application with no stop function, so it cannot be pushed out as the
  // driver was.
  EXPECT_EQ(bs_->OpenProtocol(controller, &bus_, &interface, second_app, nullptr, EFI_OPEN_PROTOCOL_EXCLUSIVE),
            EFI_ACCESS_DENIED);
  // The driver's own probe fails here: its BY_DRIVER open is refused while the exclusive open
  // stands.
  EXPECT_EQ(bs_->ConnectController(controller, nullptr, nullptr, FALSE), EFI_NOT_FOUND) << "the driver is kept out";
}

}  // namespace
}  // namespace sim::testing
