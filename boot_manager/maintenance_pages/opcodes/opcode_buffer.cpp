#include "boot_manager/maintenance_pages/opcodes/opcode_buffer.h"

#include "support/memory/memory.h"
#include "support/memory/pool.h"
#include "uefi/hii/ifr_extensions.h"

OpcodeBuffer* AllocateOpcodeBuffer() {
  PoolPtr<OpcodeBuffer> record(static_cast<OpcodeBuffer*>(PoolAllocZeroed(sizeof(OpcodeBuffer))));
  if (!record) return nullptr;
  record->Buffer = static_cast<UINT8*>(PoolAllocZeroed(kOpcodeBufferGrowth));
  if (record->Buffer == nullptr) return nullptr;
  record->BufferSize = kOpcodeBufferGrowth;
  record->Position = 0;
  return record.Release();
}

void FreeOpcodeBuffer(OpcodeBuffer* Buffer) {
  if (Buffer == nullptr) return;
  PoolFree(Buffer->Buffer);
  PoolFree(Buffer);
}

UINT8* ReserveOpcodeSpace(OpcodeBuffer* Buffer, UINTN Size) {
  if (Buffer == nullptr || Buffer->Buffer == nullptr) return nullptr;
  if (Buffer->Position + Size > Buffer->BufferSize) {
    UINTN grown = Buffer->BufferSize + Size + kOpcodeBufferGrowth;
    auto* bytes = static_cast<UINT8*>(PoolResize(Buffer->BufferSize, grown, Buffer->Buffer));
    if (bytes == nullptr) return nullptr;  // the buffer keeps its old bytes and size
    Buffer->Buffer = bytes;
    Buffer->BufferSize = grown;
  }
  UINT8* place = Buffer->Buffer + Buffer->Position;
  Buffer->Position += Size;
  return place;
}

UINT8* AppendOpcode(OpcodeBuffer* Buffer, void* Template, UINT8 Opcode, UINTN Size, UINTN Extra, bool Scope) {
  auto* header = static_cast<UINT8*>(Template);
  UINTN length = (Size + Extra) & 0x7F;
  header[0] = Opcode;
  header[1] = static_cast<UINT8>(length | (Scope ? 0x80 : 0));
  UINT8* place = ReserveOpcodeSpace(Buffer, length);
  if (place == nullptr) return nullptr;
  CopyBytes(place, Template, Size < length ? Size : length);
  return place;
}

void AppendRawOpcodes(OpcodeBuffer* Buffer, const OpcodeBuffer* Other) {
  if (Other == nullptr || Other->Buffer == nullptr) return;
  UINT8* place = ReserveOpcodeSpace(Buffer, Other->Position);
  if (place != nullptr) CopyBytes(place, Other->Buffer, Other->Position);
}

void AppendEndOpcode(OpcodeBuffer* Buffer) {
  EFI_IFR_END end = {};
  AppendOpcode(Buffer, &end, EFI_IFR_END_OP, sizeof(end), 0, false);
}

void AppendOneOfOption(OpcodeBuffer* Buffer, EFI_STRING_ID Option, UINT8 Flags, UINT8 Type, UINT64 Value) {
  EFI_IFR_ONE_OF_OPTION option = {};
  option.Option = Option;
  option.Flags = Flags & (EFI_IFR_OPTION_DEFAULT | EFI_IFR_OPTION_DEFAULT_MFG);
  option.Type = Type;
  // Little-endian: the value's low bytes are the width of its type.
  CopyBytes(&option.Value, &Value, IfrTypeValueWidth(Type));
  AppendOpcode(Buffer, &option, EFI_IFR_ONE_OF_OPTION_OP,
               offsetof(EFI_IFR_ONE_OF_OPTION, Value) + IfrTypeValueWidth(Type), 0, false);
}

IfrExtendOpcode* AppendLabelOpcode(OpcodeBuffer* Buffer) {
  IfrExtendOpcode label = {};
  label.Guid = kIfrExtensionGuid;
  constexpr UINTN kCallerBytes = sizeof(IfrExtendOpcode) - offsetof(IfrExtendOpcode, ExtendOpCode);
  return reinterpret_cast<IfrExtendOpcode*>(AppendOpcode(Buffer, &label, EFI_IFR_GUID_OP, sizeof(label) - kCallerBytes,
                                                         kCallerBytes, false));
}
