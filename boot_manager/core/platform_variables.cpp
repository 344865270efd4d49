#include "boot_manager/core/platform_variables.h"

#include "boot_manager/core/driver_state.h"
#include "boot_manager/load_options/pass_variables.h"
#include "platform_records/signature.h"
#include "support/memory/memory.h"
#include "support/memory/pool.h"
#include "support/services.h"
#include "uefi/protocol_access.h"
#include "uefi/protocols/smm_communication.h"
#include "uefi/protocols/smm_communication_buffer.h"
#include "uefi/protocols/smm_variable.h"

namespace {

constexpr UINT32 kSmmVariableSignature = SignatureOf('S', 'S', 'V', 'S');
// The size is in bytes with the terminator: 16 characters of 2 bytes plus 2 make 34.
constexpr UINTN kTargetNameSize = sizeof(kTargetHddDevPathName);
static_assert(kTargetNameSize == 2 * 16 + 2);

const PlatformVariableAccessState& Access() { return gDriverCore.Variables; }

template <typename P>
ProtocolLookup<P> Locate(const EFI_GUID& Guid = P::kGuid) {
  EFI_BOOT_SERVICES* boot = gDriverCore.BootServices;
  if (boot == nullptr) return {EFI_NOT_READY, nullptr};
  return LocateProtocol<P>(boot, Guid);
}

[[nodiscard]] EFI_STATUS DirectWrite(UINTN DataSize, const void* Data) {
  const auto& access = Access();
  if (access.SmmVariable != nullptr)
    return static_cast<SmmVariableProtocol*>(access.SmmVariable)
        ->SetVariable(kTargetHddDevPathName, &kPlatformBootVariableGuid, kTargetHddDevPathAttributes, DataSize, Data);
  if (access.SmmSystemTable != nullptr || access.RuntimeServices == nullptr) return EFI_UNSUPPORTED;
  return access.RuntimeServices->SetVariable(kTargetHddDevPathName, &kPlatformBootVariableGuid,
                                             kTargetHddDevPathAttributes, DataSize, Data);
}

void BuildWriteMessage(UINT8* Buffer, UINTN DataSize, const void* Data) {
  auto* header = reinterpret_cast<SmmVariableWriteHeader*>(Buffer);
  ZeroBytes(header, sizeof(*header));
  header->HeaderGuid = kSmmVariableProtocolGuid;
  header->MessageLength = kSmmVariableMessageLength;
  // Preset to a failure so that a message nobody answers is not read back as success.
  header->ReturnStatus = EFI_UNSUPPORTED;
  header->Signature = kSmmVariableSignature;
  header->Function = kSmmVariableSetFunction;
  header->VendorGuid = kPlatformBootVariableGuid;
  header->Attributes = kTargetHddDevPathAttributes;
  header->NameSize = kTargetNameSize;
  header->DataSize = DataSize;
  UINT8* name = Buffer + sizeof(SmmVariableWriteHeader);
  CopyBytes(name, kTargetHddDevPathName, kTargetNameSize);
  if (DataSize != 0) CopyBytes(name + kTargetNameSize, Data, DataSize);
}

[[nodiscard]] EFI_STATUS MessageWrite(UINTN DataSize, const void* Data) {
  if (DataSize != 0 && Data == nullptr) return EFI_INVALID_PARAMETER;
  SmmCommunicationBufferProtocol* bufferService = Locate<SmmCommunicationBufferProtocol>().Interface;
  if (bufferService == nullptr) return EFI_OUT_OF_RESOURCES;
  // Without the communication protocol nothing can be sent.
  EFI_SMM_COMMUNICATION_PROTOCOL* smm = Locate<EFI_SMM_COMMUNICATION_PROTOCOL>().Interface;
  if (smm == nullptr) return EFI_NOT_STARTED;

  void* buffer = nullptr;
  UINTN bufferSize = 0;
  EFI_STATUS status = bufferService->GetBuffer(&buffer, &bufferSize);
  constexpr UINTN kFixedSize = sizeof(SmmVariableWriteHeader) + kTargetNameSize;
  if (EFI_ERROR(status) || buffer == nullptr || bufferSize < kFixedSize || DataSize > bufferSize - kFixedSize)
    return EFI_OUT_OF_RESOURCES;

  // No notification function may reuse the shared buffer until the SMM side answered.
  EFI_TPL oldTpl = gDriverCore.BootServices->RaiseTPL(TPL_NOTIFY);
  BuildWriteMessage(static_cast<UINT8*>(buffer), DataSize, Data);
  smm->Communicate(smm, buffer, &bufferSize);
  gDriverCore.BootServices->RestoreTPL(oldTpl);
  return static_cast<SmmVariableWriteHeader*>(buffer)->ReturnStatus;
}

}  // namespace

[[nodiscard]] EFI_STATUS GetSetupVariable(UINTN* DataSize, void* Data) {
  const auto& access = Access();
  if (access.SmmVariable != nullptr)
    return static_cast<SmmVariableProtocol*>(access.SmmVariable)
        ->GetVariable(kSetupVariableName, &kSetupVariableGuid, nullptr, DataSize, Data);
  if (access.SmmSystemTable != nullptr || access.RuntimeServices == nullptr) return EFI_UNSUPPORTED;
  // Within a pass the same platform table answers through the pass: Setup is read once.
  EFI_RUNTIME_SERVICES* runtime = VariablePassOpen() ? gSupportServices.RuntimeServices : access.RuntimeServices;
  return runtime->GetVariable(kSetupVariableName, &kSetupVariableGuid, nullptr, DataSize, Data);
}

[[nodiscard]] EFI_STATUS ReadSetupVariable(UINTN* DataSize, UINT8** Data) {
  if (DataSize == nullptr || Data == nullptr) return EFI_INVALID_PARAMETER;
  if (Access().AfterExitBootServices) return EFI_OUT_OF_RESOURCES;
  UINTN size = 0;
  EFI_STATUS status = GetSetupVariable(&size, nullptr);
  if (status == EFI_SUCCESS) return EFI_UNSUPPORTED;
  if (status != EFI_BUFFER_TOO_SMALL) return status;
  if (Access().AfterExitBootServices) return EFI_OUT_OF_RESOURCES;
  PoolPtr<UINT8> buffer(static_cast<UINT8*>(PoolAllocZeroed(size)));
  if (!buffer) return EFI_OUT_OF_RESOURCES;
  status = GetSetupVariable(&size, buffer.Get());
  if (EFI_ERROR(status)) return status;
  *DataSize = size;
  *Data = buffer.Release();
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS ReadSetupCopy(UINT8* Destination) {
  if (Destination == nullptr) return EFI_INVALID_PARAMETER;
  UINTN size = 0;
  UINT8* data = nullptr;
  EFI_STATUS status = ReadSetupVariable(&size, &data);
  if (EFI_ERROR(status)) return status;
  UINTN copied = size < kSetupCopySize ? size : kSetupCopySize;
  CopyBytes(Destination, data, copied);
  ZeroBytes(Destination + copied, kSetupCopySize - copied);
  PoolFree(data);
  return EFI_SUCCESS;
}

EFI_STATUS SetTargetHddDevPath(UINTN DataSize, const void* Data) {
  // Written past the driver's runtime-services pointer: the pass reads it again.
  ForgetPassVariable(kTargetHddDevPathName, &kPlatformBootVariableGuid);
  const auto& access = Access();
  if (access.AfterExitBootServices) return EFI_UNSUPPORTED;
  if (access.SmmSystemTable != nullptr || !Locate<SmmVariableProtocol>().Succeeded() ||
      !Locate<void>(kSmmVariableWriteReadyGuid).Succeeded())
    return DirectWrite(DataSize, Data);
  return MessageWrite(DataSize, Data);
}
