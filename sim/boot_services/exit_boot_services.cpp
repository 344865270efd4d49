// ExitBootServices: the hand-over to the operating system loader.
#include "sim/boot_services/impl.h"
#include "sim/pe/image_calls.h"

namespace sim {

EFI_STATUS BootServices::Impl::ExitBootServices(EFI_HANDLE image_handle, UINTN map_key) {
  if (!before_exit_signaled) {
    before_exit_signaled = true;
    events.SignalGroup(kEventGroupBeforeExitBootServices);
  }
  // The caller must hold the current memory map; otherwise it retries.
  if (map_key != memory.MapKey()) return EFI_INVALID_PARAMETER;
  events.StopTimers();
  watchdog.armed = false;
  in_exit_notify = true;
  events.SignalGroup(EFI_EVENT_GROUP_EXIT_BOOT_SERVICES);
  in_exit_notify = false;
  exited = true;
  if (system_table != nullptr) {
    system_table->ConsoleInHandle = nullptr;
    system_table->ConIn = nullptr;
    system_table->ConsoleOutHandle = nullptr;
    system_table->ConOut = nullptr;
    system_table->StandardErrorHandle = nullptr;
    system_table->StdErr = nullptr;
    system_table->BootServices = nullptr;
    UpdateSystemTableCrc();
  }
  if (!running.empty())
    loader_exit = BootServices::LoaderExit{running.back()->image->info.name, map_key, clock.NowNanoseconds()};
  if (exit_hook) exit_hook();
  // Armed after the platform's own exit steps, which may still call services.
  if (loader_exit) ArmLoaderTakeover(true);
  return EFI_SUCCESS;
}

}  // namespace sim
