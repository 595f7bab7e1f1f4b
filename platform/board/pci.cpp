// The PCI bus of the machine and its I/O ports: configuration mechanism 1
// through ports 0xCF8/0xCFC, and the posting-delay port 0x80.
#include <mutex>

#include "board/machine_internal.h"

namespace qlp::board {
namespace {

// Builds a table of PCI functions, each with 256 configuration bytes, and answers configuration
// accesses made directly or through the address and data port pair. A write to the address port
// stores a bus, device, function and register in pciAddress_, and the data port then hands that
// target to pciRead or pciWrite. The same port calls, and a memory BAR, also reach the companion's
// VGA ports while its command register enables them. The table must be built before any lookup,
// and pciMutex_ guards the configuration bytes and pciAddress_.
constexpr std::uint16_t kHostBridgeDevice = 0x0001;
constexpr std::uint32_t kBarOffset = 0x10;
constexpr std::uint32_t kCommandOffset = 0x04;
constexpr std::uint16_t kIoSpace = 0x0001;
constexpr std::uint16_t kMemorySpace = 0x0002;

bool vgaPort(std::uint16_t port) { return port >= kVgaFirstPort && port < kVgaFirstPort + kVgaPortCount; }

// Four bytes and up are a separate case because shifting a 32-bit value by 32 is undefined. Width
// 2 gives 0xFFFF, width 0 gives 0.
std::uint32_t widthMask(unsigned width) { return width >= 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1; }

// Stores the value low byte first and drops bytes past the end: 0x038000 at 0x09 with width 3
// becomes 00, 80, 03.
void put(std::array<std::uint8_t, 256>& bytes, std::uint32_t offset, unsigned width, std::uint32_t value) {
  for (unsigned i = 0; i < width && offset + i < 256; ++i) bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A set bit lets pciWrite change that bit. Masks start at zero, so whatever is not listed stays
// read-only to pciWrite.
void writable(std::array<std::uint8_t, 256>& mask, std::uint32_t offset, unsigned width, std::uint32_t bits) {
  put(mask, offset, width, bits);
}

// A function with its identity, class code and header type.
void identify(Machine::PciFunction& f, std::uint16_t vendor, std::uint16_t device, std::uint8_t revision,
              std::uint32_t classCode, std::uint8_t headerType) {
  put(f.bytes, 0x00, 2, vendor);
  put(f.bytes, 0x02, 2, device);
  put(f.bytes, 0x08, 1, revision);
  put(f.bytes, 0x09, 3, classCode);
  put(f.bytes, 0x0E, 1, headerType);
  writable(f.writable, 0x04, 2, 0x07FF);  // command
  writable(f.writable, 0x0C, 2, 0xFFFF);  // cache line size, latency timer
}

}  // namespace

// Reads boards_ and companion_, so both must be set up first. It appends to pci_ without taking
// pciMutex_, so it has to run before other threads use the bus.
void Machine::buildPciBus() {
  // The host bridge at 0:0.0; a 0x1166 bridge has a second function.
  const bool twoFunctions = config_.hostBridgeVendor == 0x1166;
  for (std::uint8_t function = 0; function < (twoFunctions ? 2 : 1); ++function) {
    auto bridge = std::make_unique<PciFunction>();
    bridge->function = function;
    // Bit 7 of the header type tells a bus scan to look past function 0, so it is set just when
    // the second function exists.
    identify(*bridge, config_.hostBridgeVendor, kHostBridgeDevice, config_.hostBridgeRevision, 0x060000,
             twoFunctions ? 0x80 : 0x00);
    for (std::uint32_t offset = 0x40; offset < 256; ++offset) bridge->writable[offset] = 0xFF;
    pci_.push_back(std::move(bridge));
  }
  for (const auto& board : boards_) {
    auto f = std::make_unique<PciFunction>();
    f->bus = board->bus();
    f->device = board->device();
    identify(*f, kQlVendorId, board->deviceId(), 0x01, 0x038000, 0x00);
    put(f->bytes, kBarOffset + 0 * 4, 4, board->registerBar());
    put(f->bytes, kBarOffset + 2 * 4, 4, board->frameBufferBar() | 0x8);  // prefetchable
    // A nonzero size marks the BAR as implemented. It must be a power of two, since pciRead
    // derives the size mask from size - 1.
    f->barSize[0] = kBarSize;
    f->barSize[2] = kBarSize;
    put(f->bytes, 0x2C, 2, kQlVendorId);
    put(f->bytes, 0x2E, 2, board->deviceId());
    put(f->bytes, 0x3D, 1, 1);                // interrupt pin A
    writable(f->writable, 0x3C, 1, 0xFF);     // interrupt line
    writable(f->writable, 0x48, 4, 0xFFFFFFFF);
    pci_.push_back(std::move(f));
  }
  if (companion_ != nullptr) {
    // A VGA controller, its I/O and memory space enabled by the firmware.
    auto f = std::make_unique<PciFunction>();
    f->bus = kCompanionBus;
    f->device = kCompanionDevice;
    identify(*f, kCompanionVendorId, kCompanionDeviceId, 0x00, 0x030000, 0x00);
    put(f->bytes, kCommandOffset, 2, kIoSpace | kMemorySpace);
    put(f->bytes, kBarOffset + 1 * 4, 4, kCompanionBar1);
    f->barSize[1] = kCompanionBar1Size;
    pci_.push_back(std::move(f));
  }
}

// Takes pciMutex_, so the caller must not hold it. False without a companion, which is also what
// keeps the callers from using a null companion_.
bool Machine::companionDecodes(std::uint16_t command) const {
  if (companion_ == nullptr) return false;
  std::lock_guard lock(pciMutex_);
  const PciFunction* f = pciFunction(kCompanionBus, kCompanionDevice, 0);
  return f != nullptr && (f->bytes[kCommandOffset] & command) != 0;
}

// Takes no lock itself; callers that go on to touch the function's bytes hold pciMutex_. Null
// means nothing answers at that address.
Machine::PciFunction* Machine::pciFunction(std::uint8_t bus, std::uint8_t device, std::uint8_t function) {
  for (auto& f : pci_) {
    if (f->bus == bus && f->device == device && f->function == function) return f.get();
  }
  return nullptr;
}

const Machine::PciFunction* Machine::pciFunction(std::uint8_t bus, std::uint8_t device,
                                                 std::uint8_t function) const {
  return const_cast<Machine*>(this)->pciFunction(bus, device, function);
}

bool Machine::pciPresent(std::uint8_t bus, std::uint8_t device, std::uint8_t function) const {
  return pciFunction(bus, device, function) != nullptr;
}

// An absent function reads as all ones, which is how a bus scan recognises an empty slot. Bytes
// past offset 255 read as 0xFF too.
std::uint32_t Machine::pciRead(std::uint8_t bus, std::uint8_t device, std::uint8_t function, std::uint32_t offset,
                               unsigned width) const {
  std::lock_guard lock(pciMutex_);
  const PciFunction* f = pciFunction(bus, device, function);
  if (f == nullptr || width == 0 || width > 4) return widthMask(width);
  std::uint32_t value = 0;
  for (unsigned i = 0; i < width; ++i) {
    const std::uint32_t at = offset + i;
    std::uint8_t byte = 0xFF;
    if (at < 256) {
      byte = f->bytes[at];
      // Below 0x10 the subtraction wraps to a huge index; the tests on the next line reject it
      // before barSizing is indexed.
      const std::uint32_t bar = (at - kBarOffset) / 4;
      if (at >= kBarOffset && bar < 6 && f->barSizing[bar]) {
        const std::uint32_t flags = f->bytes[kBarOffset + 4 * bar] & 0xF;
        // With a size of 0x01000000 and flags 8 the dword reads 0xFF000008; the shift picks the
        // byte of it that belongs to this offset.
        byte = static_cast<std::uint8_t>((~(f->barSize[bar] - 1) | flags) >> (8 * ((at - kBarOffset) % 4)));
      }
    }
    value |= std::uint32_t{byte} << (8 * i);
  }
  return value;
}

void Machine::pciWrite(std::uint8_t bus, std::uint8_t device, std::uint8_t function, std::uint32_t offset,
                       unsigned width, std::uint32_t value) {
  std::lock_guard lock(pciMutex_);
  PciFunction* f = pciFunction(bus, device, function);
  if (f == nullptr || width == 0 || width > 4) return;
  // An implemented BAR answers a whole-dword write of all ones with its size
  // mask; its base stays where the machine put it.
  if (offset >= kBarOffset && offset < kBarOffset + 24) {
    const std::uint32_t bar = (offset - kBarOffset) / 4;
    // Any other aligned dword ends the sizing, so the stored base reads back again. Narrower or
    // unaligned writes leave the state alone.
    if (f->barSize[bar] != 0 && width == 4 && offset % 4 == 0) f->barSizing[bar] = value == 0xFFFFFFFFu;
    return;
  }
  for (unsigned i = 0; i < width && offset + i < 256; ++i) {
    const std::uint8_t mask = f->writable[offset + i];
    const auto byte = static_cast<std::uint8_t>(value >> (8 * i));
    // Read-only bits keep their old value: with mask 0x07, writing 0xFF over 0x00 leaves 0x07. A
    // write that starts below the BARs and runs into them changes nothing there, as their masks
    // are zero.
    f->bytes[offset + i] = static_cast<std::uint8_t>((f->bytes[offset + i] & ~mask) | (byte & mask));
  }
}

// Stores the bytes directly, past the writable masks and the BAR rule that bind pciWrite.
void Machine::pciSet(std::uint8_t bus, std::uint8_t device, std::uint8_t function, std::uint32_t offset,
                     unsigned width, std::uint32_t value) {
  std::lock_guard lock(pciMutex_);
  if (PciFunction* f = pciFunction(bus, device, function)) put(f->bytes, offset, width, value);
}

std::uint32_t Machine::readCompanionBar(std::uint32_t offset, unsigned width) {
  if (width == 0 || width > 4) return 0xFFFFFFFFu;
  const bool decodes = companionDecodes(kMemorySpace);
  std::uint32_t value = 0;
  for (unsigned i = 0; i < width; ++i) {
    // Summed in 64 bits so that an offset near 0xFFFFFFFF cannot wrap round to the first VGA
    // ports.
    const std::uint64_t at = std::uint64_t{offset} + i;
    const auto port = static_cast<std::uint16_t>(kVgaFirstPort + at);
    const std::uint8_t byte = decodes && at < kVgaPortCount ? companion_->read(port) : 0xFF;
    value |= std::uint32_t{byte} << (8 * i);
  }
  return value;
}

// Splits the access into single port writes, low byte first; bytes beyond the VGA range are
// dropped.
void Machine::writeCompanionBar(std::uint32_t offset, unsigned width, std::uint32_t value) {
  if (width == 0 || width > 4 || !companionDecodes(kMemorySpace)) return;
  for (unsigned i = 0; i < width; ++i) {
    const std::uint64_t at = std::uint64_t{offset} + i;
    if (at < kVgaPortCount) {
      companion_->write(static_cast<std::uint16_t>(kVgaFirstPort + at), static_cast<std::uint8_t>(value >> (8 * i)));
    }
  }
}

std::uint32_t Machine::readPort(std::uint16_t port, unsigned width) {
  if (width == 0 || width > 4) return 0xFFFFFFFFu;
  if (vgaPort(port)) {
    std::uint32_t value = 0;
    for (unsigned i = 0; i < width; ++i) {
      const auto at = static_cast<std::uint16_t>(port + i);
      // The first port chose this branch, but a wide access can run past the range, so each byte
      // is tested again.
      const std::uint8_t byte = vgaPort(at) && companionDecodes(kIoSpace) ? companion_->read(at) : 0xFF;
      value |= std::uint32_t{byte} << (8 * i);
    }
    return value;
  }
  if (port >= kPciAddressPort && port < kPciAddressPort + 4) {
    std::lock_guard lock(pciMutex_);
    return (pciAddress_ >> (8 * (port - kPciAddressPort))) & widthMask(width);
  }
  if (port >= kPciDataPort && port < kPciDataPort + 4) {
    std::uint32_t address;
    {
      // The lock ends with this block because pciRead takes pciMutex_ itself.
      std::lock_guard lock(pciMutex_);
      address = pciAddress_;
    }
    if ((address & 0x80000000u) == 0) return widthMask(width);
    // Address 0x80000810 selects bus 0, device 1, function 0, register 0x10; reading two ports
    // above the data port's base makes that 0x12.
    return pciRead(static_cast<std::uint8_t>(address >> 16), (address >> 11) & 0x1F, (address >> 8) & 0x7,
                   (address & 0xFC) + (port - kPciDataPort), width);
  }
  if (port == kPostPort) return 0;
  return widthMask(width);
}

void Machine::writePort(std::uint16_t port, unsigned width, std::uint32_t value) {
  if (width == 0 || width > 4) return;
  if (vgaPort(port)) {
    for (unsigned i = 0; i < width; ++i) {
      const auto at = static_cast<std::uint16_t>(port + i);
      if (vgaPort(at) && companionDecodes(kIoSpace)) companion_->write(at, static_cast<std::uint8_t>(value >> (8 * i)));
    }
    return;
  }
  if (port >= kPciAddressPort && port < kPciAddressPort + 4) {
    std::lock_guard lock(pciMutex_);
    const unsigned shift = 8 * (port - kPciAddressPort);
    const std::uint32_t mask = (widthMask(width) << shift);
    // A narrow write replaces only its own bytes: one byte at the fourth port changes bits 24 to
    // 31. The final mask then keeps the enable bit and the bus, device, function and dword fields,
    // so the other bits read back as zero.
    pciAddress_ = ((pciAddress_ & ~mask) | ((value << shift) & mask)) & 0x80FFFFFCu;
    return;
  }
  if (port >= kPciDataPort && port < kPciDataPort + 4) {
    std::uint32_t address;
    {
      std::lock_guard lock(pciMutex_);
      address = pciAddress_;
    }
    // With the enable bit clear no function is selected and the data is dropped, matching the all
    // ones that readPort returns.
    if ((address & 0x80000000u) == 0) return;
    pciWrite(static_cast<std::uint8_t>(address >> 16), (address >> 11) & 0x1F, (address >> 8) & 0x7,
             (address & 0xFC) + (port - kPciDataPort), width, value);
  }
  // Port 0x80 and unknown ports take any write.
}

}  // namespace qlp::board
