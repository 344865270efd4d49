// The EFIAPI glue: the functions in the EFI_BOOT_SERVICES table. Each one finds the
// active instance, counts the call, remembers who called (for allocation accounting),
// refuses service after ExitBootServices, and forwards to the Impl member of the same
// name.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "sim/boot_services/crc32.h"
#include "sim/boot_services/impl.h"
#include "sim/pe/image_calls.h"

namespace sim {

namespace {

using Impl = BootServices::Impl;

// Lets a string literal be a template argument, which a plain character pointer to a literal
// cannot be. The characters are held in a public array because a class used this way must have
// public members.
template <std::size_t N>
struct ServiceName {
  char text[N];
  constexpr ServiceName(const char (&name)[N]) { std::copy_n(name, N, text); }
  // N includes the terminating null, which the view drops: "Exit" has N = 5 and yields 4
  // characters.
  constexpr std::string_view View() const { return {text, N - 1}; }
};

constexpr bool ChangesMemoryMap(std::string_view name) {
  return name == "AllocatePool" || name == "FreePool" || name == "AllocatePages" || name == "FreePages";
}

// One call through the table, from entry to return.
class Call {
 public:
  // Active() runs first and aborts without an active instance, so the rest can rely on bs_. A
  // refused call is still counted and logged by name, but does not reach board_time.
  Call(std::string_view name, const void* return_address) : bs_(Active(name)), saved_(bs_.return_address) {
    bs_.instruments.Count("BootServices." + std::string(name));
    if (bs_.exited) {
      bs_.calls_after_exit.emplace_back(name);
      refused_ = true;
    } else if (bs_.board_time != nullptr) {
      bs_.board_time->BootServiceCall();
    }
    // Notes the call without refusing it; the service still runs if it is otherwise allowed.
    if (bs_.in_exit_notify && ChangesMemoryMap(name)) bs_.exit_notify_violations.emplace_back(name);
    bs_.return_address = return_address;
  }
  // Services nest, for example when a started image calls the table itself. Putting back the saved
  // address gives the outer call its own caller again, also when an exception unwinds through it.
  ~Call() { bs_.return_address = saved_; }
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  bool Refused() const { return refused_; }
  Impl* operator->() { return &bs_; }

 private:
  // There is no instance to record the call in and not every service can return a status, so the
  // process ends with the service's name.
  static Impl& Active(std::string_view name) {
    BootServices* active = BootServices::Active();
    if (active == nullptr) {
      std::fprintf(stderr, "fwsim: boot service %.*s called with no active platform\n", static_cast<int>(name.size()),
                   name.data());
      std::abort();
    }
    return active->impl();
  }

  // Must stay declared before saved_, whose initializer reads through it; members are initialized
  // in declaration order.
  Impl& bs_;
  const void* saved_;
  bool refused_ = false;
};

template <ServiceName name, auto member>
struct Service;

// Deduces the argument types from the member pointer, so Entry gets exactly the signature its
// table slot needs. Being static, it is a plain function whose address the table can hold. Only
// members that return EFI_STATUS match.
template <ServiceName name, typename... Args, EFI_STATUS (Impl::*member)(Args...)>
struct Service<name, member> {
  static EFI_STATUS EFIAPI Entry(Args... args) {
    // Has to be read here in the entry itself; inside the lambda it would give an address in the
    // simulator instead of the image's.
    const void* caller = __builtin_return_address(0);
    return ServeImage(caller, [&]() -> EFI_STATUS {
      Call call(name.View(), caller);
      // After exit there are two outcomes: with the takeover armed the exception ends the
      // simulated boot, otherwise the image gets EFI_UNSUPPORTED and carries on.
      if (call.Refused() && LoaderTakeoverArmed()) {
        // The loader that exited boot services is using them again: that is as far as
        // a simulated boot goes.
        LoaderTakeover takeover;
        takeover.image = call->caller_tag;
        takeover.step = "boot service " + std::string(name.View());
        throw takeover;
      }
      if (call.Refused()) return EFI_UNSUPPORTED;
      // Call overloads -> but not ->*, so the Impl pointer is fetched explicitly before the member
      // pointer is applied.
      return (call.operator->()->*member)(args...);
    });
  }
};

EFI_TPL EFIAPI RaiseTpl(EFI_TPL new_tpl) {
  Call call("RaiseTPL", __builtin_return_address(0));
  // There is no status to return, so a refused raise hands back the requested level and leaves the
  // event state alone.
  if (call.Refused()) return new_tpl;
  return call->events.Raise(new_tpl);
}

void EFIAPI RestoreTpl(EFI_TPL old_tpl) {
  const void* caller = __builtin_return_address(0);
  // As UEFI defines it, lowering the level can run pending event notifications. This goes through
  // ServeImage, which RaiseTpl does not.
  ServeImage(caller, [&] {
    Call call("RestoreTPL", caller);
    if (!call.Refused()) call->events.Restore(old_tpl);
  });
}

void EFIAPI CopyMem(void* destination, void* source, UINTN length) {
  Call call("CopyMem", __builtin_return_address(0));
  // memmove because UEFI lets the two buffers overlap. Length 0 is skipped since the C library
  // requires valid pointers even then.
  if (!call.Refused() && length != 0) std::memmove(destination, source, length);
}

// The table's order is size, then value, the reverse of memset's.
void EFIAPI SetMem(void* buffer, UINTN size, UINT8 value) {
  Call call("SetMem", __builtin_return_address(0));
  if (!call.Refused() && size != 0) std::memset(buffer, value, size);
}

// The (protocol GUID, interface) pairs of the multiple-interface services, up to the
// null GUID that ends them.
constexpr std::size_t kMostPairs = 256;

// EFIAPI functions use the Microsoft x64 convention, hence the ms variant of the list. The limit
// is tested after the null check, so 256 pairs and their terminator are accepted, while a 257th
// GUID returns false before its interface is read. That bounds a list whose terminator was
// forgotten.
bool ReadPairs(__builtin_ms_va_list& args, ProtocolInterfacePairs& pairs) {
  for (;;) {
    auto* protocol = __builtin_va_arg(args, const EFI_GUID*);
    if (protocol == nullptr) return true;
    if (pairs.size() == kMostPairs) return false;
    pairs.emplace_back(protocol, __builtin_va_arg(args, void*));
  }
}

// Reads the pairs and forwards them; the variadic entry points own the va_list.
template <typename HandleArgument>
EFI_STATUS ForwardPairs(std::string_view name, const void* return_address, __builtin_ms_va_list& args,
                        EFI_STATUS (Impl::*member)(HandleArgument, const ProtocolInterfacePairs&),
                        HandleArgument handle) {
  // Unlike Service::Entry, a refused call here returns EFI_UNSUPPORTED even when the loader
  // takeover is armed. The arguments are read only once the call is accepted.
  return ServeImage(return_address, [&]() -> EFI_STATUS {
    Call call(name, return_address);
    if (call.Refused()) return EFI_UNSUPPORTED;
    ProtocolInterfacePairs pairs;
    if (!ReadPairs(args, pairs)) return EFI_INVALID_PARAMETER;
    return (call.operator->()->*member)(handle, pairs);
  });
}

EFI_STATUS EFIAPI InstallMultipleEntry(EFI_HANDLE* handle, ...) {
  __builtin_ms_va_list args;
  __builtin_ms_va_start(args, handle);
  // The return address is taken in the variadic function itself, so it names the image's call. The
  // list stays open until ForwardPairs has returned, because the pairs are read inside it.
  EFI_STATUS status = ForwardPairs("InstallMultipleProtocolInterfaces", __builtin_return_address(0), args,
                                   &Impl::InstallMultipleProtocolInterfaces, handle);
  __builtin_ms_va_end(args);
  return status;
}

EFI_STATUS EFIAPI UninstallMultipleEntry(EFI_HANDLE handle, ...) {
  __builtin_ms_va_list args;
  __builtin_ms_va_start(args, handle);
  EFI_STATUS status = ForwardPairs("UninstallMultipleProtocolInterfaces", __builtin_return_address(0), args,
                                   &Impl::UninstallMultipleProtocolInterfaces, handle);
  __builtin_ms_va_end(args);
  return status;
}

}  // namespace

// Most slots take a Service instantiation. RaiseTPL, RestoreTPL, CopyMem and SetMem have their own
// functions because they do not return EFI_STATUS, and the two multiple-interface services because
// they are variadic.
void Impl::BuildTable() {
  EFI_BOOT_SERVICES& t = table;
  t.Hdr.Signature = EFI_BOOT_SERVICES_SIGNATURE;
  t.Hdr.Revision = kBootServicesRevision;
  // The UEFI header checksum covers this many bytes, so the size must be set before the CRC is
  // computed.
  t.Hdr.HeaderSize = sizeof(EFI_BOOT_SERVICES);
  t.RaiseTPL = RaiseTpl;
  t.RestoreTPL = RestoreTpl;
  t.AllocatePages = Service<"AllocatePages", &Impl::AllocatePages>::Entry;
  t.FreePages = Service<"FreePages", &Impl::FreePages>::Entry;
  t.GetMemoryMap = Service<"GetMemoryMap", &Impl::GetMemoryMap>::Entry;
  t.AllocatePool = Service<"AllocatePool", &Impl::AllocatePool>::Entry;
  t.FreePool = Service<"FreePool", &Impl::FreePool>::Entry;
  t.CreateEvent = Service<"CreateEvent", &Impl::CreateEvent>::Entry;
  t.SetTimer = Service<"SetTimer", &Impl::SetTimer>::Entry;
  t.WaitForEvent = Service<"WaitForEvent", &Impl::WaitForEvent>::Entry;
  t.SignalEvent = Service<"SignalEvent", &Impl::SignalEvent>::Entry;
  t.CloseEvent = Service<"CloseEvent", &Impl::CloseEvent>::Entry;
  t.CheckEvent = Service<"CheckEvent", &Impl::CheckEvent>::Entry;
  t.InstallProtocolInterface = Service<"InstallProtocolInterface", &Impl::InstallProtocolInterface>::Entry;
  t.ReinstallProtocolInterface = Service<"ReinstallProtocolInterface", &Impl::ReinstallProtocolInterface>::Entry;
  t.UninstallProtocolInterface = Service<"UninstallProtocolInterface", &Impl::UninstallProtocolInterface>::Entry;
  t.HandleProtocol = Service<"HandleProtocol", &Impl::HandleProtocol>::Entry;
  t.RegisterProtocolNotify = Service<"RegisterProtocolNotify", &Impl::RegisterProtocolNotify>::Entry;
  t.LocateHandle = Service<"LocateHandle", &Impl::LocateHandle>::Entry;
  t.LocateDevicePath = Service<"LocateDevicePath", &Impl::LocateDevicePath>::Entry;
  t.InstallConfigurationTable = Service<"InstallConfigurationTable", &Impl::InstallConfigurationTable>::Entry;
  t.LoadImage = Service<"LoadImage", &Impl::LoadImage>::Entry;
  t.StartImage = Service<"StartImage", &Impl::StartImage>::Entry;
  t.Exit = Service<"Exit", &Impl::Exit>::Entry;
  t.UnloadImage = Service<"UnloadImage", &Impl::UnloadImage>::Entry;
  t.ExitBootServices = Service<"ExitBootServices", &Impl::ExitBootServices>::Entry;
  t.GetNextMonotonicCount = Service<"GetNextMonotonicCount", &Impl::GetNextMonotonicCount>::Entry;
  t.Stall = Service<"Stall", &Impl::Stall>::Entry;
  t.SetWatchdogTimer = Service<"SetWatchdogTimer", &Impl::SetWatchdogTimer>::Entry;
  t.ConnectController = Service<"ConnectController", &Impl::ConnectController>::Entry;
  t.DisconnectController = Service<"DisconnectController", &Impl::DisconnectController>::Entry;
  t.OpenProtocol = Service<"OpenProtocol", &Impl::OpenProtocol>::Entry;
  t.CloseProtocol = Service<"CloseProtocol", &Impl::CloseProtocol>::Entry;
  t.OpenProtocolInformation = Service<"OpenProtocolInformation", &Impl::OpenProtocolInformation>::Entry;
  t.ProtocolsPerHandle = Service<"ProtocolsPerHandle", &Impl::ProtocolsPerHandle>::Entry;
  t.LocateHandleBuffer = Service<"LocateHandleBuffer", &Impl::LocateHandleBuffer>::Entry;
  t.LocateProtocol = Service<"LocateProtocol", &Impl::LocateProtocol>::Entry;
  t.InstallMultipleProtocolInterfaces = InstallMultipleEntry;
  t.UninstallMultipleProtocolInterfaces = UninstallMultipleEntry;
  t.CalculateCrc32 = Service<"CalculateCrc32", &Impl::CalculateCrc32>::Entry;
  t.CopyMem = CopyMem;
  t.SetMem = SetMem;
  t.CreateEventEx = Service<"CreateEventEx", &Impl::CreateEventEx>::Entry;
  // Comes last because the checksum covers the pointers above; changing a slot later calls for a
  // new one.
  UpdateTableCrc(&t.Hdr);
}

}  // namespace sim
