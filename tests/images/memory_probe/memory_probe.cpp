// The memory probe (see memory_probe.h).
#include "tests/images/memory_probe/memory_probe.h"

#include "uefi/protocols/loaded_image.h"
#include "uefi/protocols/simple_text.h"

namespace {

// Reports whether the image, its entry point and a pool block lie in memory of the types the
// loaded image protocol names, and whether pool calls change the memory map key. RunMemoryProbe
// reads the map through Probe before allocating, after allocating and after freeing; Holds and Key
// answer from the latest read, so each check must follow the ReadMap it depends on.
constexpr UINTN kPoolBlockBytes = 3000;
constexpr UINTN kMapBufferBytes = 64 * 1024;

const CHAR16* TypeName(EFI_MEMORY_TYPE type) {
  switch (type) {
    case EfiLoaderCode: return u"EfiLoaderCode";
    case EfiLoaderData: return u"EfiLoaderData";
    case EfiBootServicesCode: return u"EfiBootServicesCode";
    case EfiBootServicesData: return u"EfiBootServicesData";
    case EfiRuntimeServicesCode: return u"EfiRuntimeServicesCode";
    case EfiRuntimeServicesData: return u"EfiRuntimeServicesData";
    default: return u"another type";
  }
}

const CHAR16* YesNo(bool yes) { return yes ? u"yes" : u"no"; }

class Probe {
 public:
  Probe(EFI_BOOT_SERVICES* bs, EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* out) : bs_(bs), out_(out) {}
  ~Probe() {
    if (map_ != nullptr) bs_->FreePool(map_);
  }
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;

  template <typename... Texts>
  void Say(Texts... texts) {
    (out_->OutputString(out_, texts), ...);
    out_->OutputString(out_, u"\r\n");
  }

  // Reads the map into the probe's buffer; false when that fails.
  bool ReadMap(EFI_MEMORY_TYPE buffer_type) {
    // The buffer is allocated once, before the first map is read, so it is already counted in the
    // first key. Later reads allocate nothing, and a key change can then be put down to the block
    // under test.
    if (map_ == nullptr && EFI_ERROR(bs_->AllocatePool(buffer_type, kMapBufferBytes, reinterpret_cast<void**>(&map_))))
      return false;
    // GetMemoryMap replaces this with the size of the map, so the full capacity has to be set
    // again before each read.
    map_bytes_ = kMapBufferBytes;
    UINT32 version = 0;
    // The size check also keeps the stride in Holds from being zero or shorter than the fields it
    // reads.
    return !EFI_ERROR(bs_->GetMemoryMap(&map_bytes_, reinterpret_cast<EFI_MEMORY_DESCRIPTOR*>(map_), &key_,
                                        &descriptor_bytes_, &version)) &&
           descriptor_bytes_ >= sizeof(EFI_MEMORY_DESCRIPTOR);
  }
  UINTN Key() const { return key_; }

  // Whether one descriptor of `type` in the last map read holds [address, address + bytes).
  bool Holds(const void* at, UINT64 bytes, EFI_MEMORY_TYPE type) const {
    const auto address = reinterpret_cast<EFI_PHYSICAL_ADDRESS>(at);
    // Steps by the reported descriptor size, which firmware may make larger than the struct.
    for (UINTN offset = 0; offset + descriptor_bytes_ <= map_bytes_; offset += descriptor_bytes_) {
      const auto* descriptor = reinterpret_cast<const EFI_MEMORY_DESCRIPTOR*>(map_ + offset);
      const EFI_PHYSICAL_ADDRESS end = descriptor->PhysicalStart + descriptor->NumberOfPages * EFI_PAGE_SIZE;
      // Comparing with the bytes left avoids overflow in address + bytes. For a descriptor
      // covering 0x1000 to 0x3000, 3000 bytes at 0x2000 fit in the 4096 left, but at 0x2800 only
      // 2048 are left. An address past the end wraps the subtraction, and address < end rejects
      // it.
      if (descriptor->Type == type && address >= descriptor->PhysicalStart && bytes <= end - address && address < end)
        return true;
    }
    return false;
  }

 private:
  EFI_BOOT_SERVICES* bs_;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* out_;
  UINT8* map_ = nullptr;
  UINTN map_bytes_ = 0;
  UINTN descriptor_bytes_ = 0;
  UINTN key_ = 0;
};

}  // namespace

EFI_STATUS RunMemoryProbe(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable, const void* entry) {
  EFI_BOOT_SERVICES* bs = SystemTable->BootServices;
  Probe probe(bs, SystemTable->ConOut);
  EFI_LOADED_IMAGE_PROTOCOL* loaded = nullptr;
  if (EFI_ERROR(bs->HandleProtocol(ImageHandle, &EFI_LOADED_IMAGE_PROTOCOL_GUID, reinterpret_cast<void**>(&loaded)))) {
    probe.Say(u"MemoryProbe: no loaded image protocol");
    return EFI_NOT_FOUND;
  }
  const EFI_MEMORY_TYPE code = loaded->ImageCodeType;
  const EFI_MEMORY_TYPE data = loaded->ImageDataType;
  probe.Say(u"MemoryProbe: ImageCodeType ", TypeName(code), u", ImageDataType ", TypeName(data));
  if (!probe.ReadMap(data)) {
    probe.Say(u"  the memory map cannot be read");
    return EFI_DEVICE_ERROR;
  }
  // Kept in a local because the next ReadMap overwrites the key.
  const UINTN key_before = probe.Key();
  probe.Say(u"  image in ", TypeName(code), u" memory: ",
            YesNo(probe.Holds(loaded->ImageBase, loaded->ImageSize, code)));
  probe.Say(u"  entry point in ", TypeName(code), u" memory: ", YesNo(probe.Holds(entry, 1, code)));

  void* block = nullptr;
  if (EFI_ERROR(bs->AllocatePool(data, kPoolBlockBytes, &block)) || !probe.ReadMap(data)) {
    probe.Say(u"  no pool block of ImageDataType");
    return EFI_OUT_OF_RESOURCES;
  }
  const UINTN key_allocated = probe.Key();
  // The size is spelled out in the text, so it has to change together with kPoolBlockBytes.
  probe.Say(u"  3000-byte pool block in ", TypeName(data), u" memory: ",
            YesNo(probe.Holds(block, kPoolBlockBytes, data)));
  probe.Say(u"  map key changed by AllocatePool: ", YesNo(key_allocated != key_before));
  bs->FreePool(block);
  // The map is read again before Key is called; a failed read prints "no".
  probe.Say(u"  map key changed by FreePool: ", YesNo(probe.ReadMap(data) && probe.Key() != key_allocated));
  return EFI_SUCCESS;
}

extern "C" EFI_STATUS EFIAPI MemoryProbeEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable) {
  return RunMemoryProbe(ImageHandle, SystemTable, reinterpret_cast<const void*>(&MemoryProbeEntry));
}
