// The board's register file: storage, twins and aliases, the status and
// control registers, and the log.
#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <vector>

#include "board/drawing.h"
#include "board/lanes.h"
#include "board/machine_internal.h"
#include "qlp/board/frame_buffer.h"
#include "qlp/board/registers.h"

namespace qlp::board {
namespace {

using namespace reg;

// The units a plain register's write goes to (RegisterStore::units): the
// frame buffer, and in the bits above it those the 3D engine names.
constexpr std::uint8_t kFrameBufferUnit = 1;
constexpr unsigned kEngineUnitsShift = 1;

}  // namespace

const AliasPages& aliasPages() {
  static const AliasPages& pages = *[] {
    auto* built = new AliasPages;
    for (const Alias& alias : kAliases) {
      for (std::uint32_t i = 0; i < alias.words; ++i) {
        const std::uint32_t at = alias.at + 4 * i;
        std::uint8_t& slot = built->page[at / 4 / AliasPages::kPageWords];
        if (slot == 0) {
          std::array<std::uint32_t, AliasPages::kPageWords>& table = built->tables.emplace_back();
          const std::uint32_t first = at & ~0xFFFu;
          for (std::uint32_t w = 0; w < AliasPages::kPageWords; ++w) table[w] = first + 4 * w;
          slot = static_cast<std::uint8_t>(built->tables.size());
        }
        built->tables[slot - 1][at / 4 % AliasPages::kPageWords] = resolve(at);
      }
    }
    return built;
  }();
  return pages;
}

RegisterStore::RegisterStore() {
  void* words = ::mmap(nullptr, std::size_t{kWords} * 4, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (words != MAP_FAILED) words_ = static_cast<std::uint32_t*>(words);
  void* units = ::mmap(nullptr, kWords, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (units != MAP_FAILED) units_ = static_cast<std::uint8_t*>(units);
}

RegisterStore::~RegisterStore() {
  if (words_ != nullptr) ::munmap(words_, std::size_t{kWords} * 4);
  if (units_ != nullptr) ::munmap(units_, kWords);
}

std::uint32_t& RegisterStore::outside(std::uint32_t reg) { return outside_[reg]; }

void RegisterStore::clear() {
  // Dropping the pages of a private anonymous mapping leaves them zero.
  if (words_ != nullptr) ::madvise(words_, std::size_t{kWords} * 4, MADV_DONTNEED);
  outside_.clear();
}

namespace {

// The pixel clocks counted while the timer runs `ticks`, for the clock
// setting `pll` (byte 0: M - 1, byte 1: N - 1): the reference runs at
// 90/25 of the timer, the pixel clock at M/N of the reference.
std::uint32_t clockCount(std::uint32_t ticks, std::uint32_t pll) {
  const std::uint64_t m = (pll & 0xFF) + 1;
  const std::uint64_t n = ((pll >> 8) & 0xFF) + 1;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{ticks} * 18 * n / (5 * m), 0xFFFFFF));
}

// A 24-bit count packed 6 bits a byte, in bits 2-7 of each byte.
std::uint32_t packCount(std::uint32_t count) {
  std::uint32_t packed = 0;
  for (unsigned i = 0; i < 4; ++i) packed |= ((count >> (6 * i)) & 0x3F) << (8 * i + 2);
  return packed;
}

}  // namespace

Board::Board(Machine& machine, unsigned index, std::uint8_t bus, std::uint8_t device, PhysAddr registerBar,
             PhysAddr frameBufferBar, std::uint16_t deviceId)
    : machine_(machine),
      index_(index),
      bus_(bus),
      device_(device),
      registerBar_(registerBar),
      frameBufferBar_(frameBufferBar),
      deviceId_(deviceId),
      aliases_(aliasPages()),
      frameBuffer_(std::make_unique<FrameBuffer>(*this, machine)),
      drawing_(std::make_unique<Drawing>(*this, *frameBuffer_)),
      lanes_(std::make_unique<DrawingLanes>()),
      defaultLanes_(DrawingLanes::defaultCount()) {}

void Board::logEntry(Access access, unsigned size, std::uint32_t offset, std::uint32_t value) {
  roomInLog(log_, 1, capacity_);
  LogEntry& entry = appendedTo(log_);
  entry.access = access;
  entry.size = static_cast<std::uint8_t>(size);
  entry.offset = offset;
  entry.value = value;
}

void Board::fault(std::string what) { engineFaults_.push_back(std::move(what)); }

// Made here, not as a string in the caller: the temporary would cost the
// caller a guarded stack frame at every call in the sanitizer builds.
[[gnu::noinline]] void Board::fault(const char* what) { engineFaults_.emplace_back(what); }

std::uint32_t Board::textureStatus() const {
  static constexpr std::uint32_t kUnitCode[] = {0x8000, 0x000, 0x100, 0x300};
  const unsigned units = std::min(knobs_.textureUnits, 3u);
  std::uint32_t status = kUnitCode[units] | knobs_.textureStatusBits;
  if (units != 0) {
    if (knobs_.textureMemoryMB >= 32) {
      status |= 0x140000;
    } else if (knobs_.textureMemoryMB >= 16) {
      status |= 0x100000;
    }
  }
  return status;
}

std::uint32_t Board::beamStep() {
  if (beamScript_.empty()) return scanLine();
  const std::uint32_t position = beamScript_[std::min(beamNext_, beamScript_.size() - 1)];
  if (beamNext_ < beamScript_.size()) ++beamNext_;
  return position;
}

void Board::scriptBeam(std::vector<std::uint32_t> positions) {
  std::lock_guard lock(mutex_);
  beamScript_ = std::move(positions);
  beamNext_ = 0;
}

std::uint32_t Board::scanLine() {
  const std::uint32_t size = stored(kDisplaySize);
  const std::uint32_t visible = size != 0 ? ((size >> 16) & 0xFFF) + 1 : 768;
  const std::uint32_t total = visible + 40;
  const std::uint32_t line = beamLine_ % total;
  beamLine_ = (line + 8) % total;
  return (line < visible ? 2u : 1u) << 12 | line;
}

std::uint32_t Board::readWord(std::uint32_t offset) {
  if (offset >= kRegisterFileSize) return frameBuffer_->screenRead(offset);
  const std::uint32_t r = canonical(offset);
  if (std::uint32_t value = 0; textureRead(r, value)) return value;
  switch (r) {
    case kBoardTag:
      return static_cast<std::uint32_t>(static_cast<unsigned char>(knobs_.tag[0])) |
             static_cast<std::uint32_t>(static_cast<unsigned char>(knobs_.tag[1])) << 8 |
             static_cast<std::uint32_t>(static_cast<unsigned char>(knobs_.tag[2])) << 16 |
             static_cast<std::uint32_t>(static_cast<unsigned char>(knobs_.tag[3])) << 24;
    case kBoardIdentity:
      return std::uint32_t{deviceId_} << 16;
    case kDmaStatus:
      return dmaStatus();
    case kDmaKickMode:
      return knobs_.shortKick ? 2u : 0u;
    case kEngineControl: {
      std::uint32_t value = stored(r);
      if ((value & kEngineReset) != 0 && !knobs_.resetStuck) {
        if (resetReadsLeft_ == 0) {
          value &= ~kEngineReset;
          registers_[r] = value;
        } else {
          --resetReadsLeft_;
        }
      }
      return value;
    }
    case kEngineStatus:
      if (blankHold_ && (beamStep() >> 12 & 3) != kInDisplay) blankHold_ = false;
      return (engineBusy() || blankHold_ ? kEngineBusy : 0) | (frameBuffer_->fifoHolds() ? kReadFifoData : 0);
    case kReadFifo:
      return frameBuffer_->fifoRead();
    case kFifoStatus:
      return knobs_.fifoFull ? 0 : kFifoRoom;
    case kTextureMemory: {
      std::uint32_t memory = 0;
      if (knobs_.textureUnits != 0 && knobs_.textureMemoryMB >= 32) {
        memory = 0x180000;
      } else if (knobs_.textureUnits != 0 && knobs_.textureMemoryMB >= 16) {
        memory = 0x080000;
      }
      return (stored(r) & ~0x180000u) | memory;
    }
    case kTimer:
      return knobs_.timerStuck ? stored(r) : 0;
    case kScanLine:
      return beamStep();
    case kResult: {
      return results_.get(stored(kResultSelect));
    }
    default:
      return stored(r);
  }
}

void Board::writeWord(std::uint32_t offset, std::uint32_t value, Access access) {
  if (offset >= kRegisterFileSize) return;
  const std::uint32_t r = canonical(aliases_, offset);
  // What the data port decoded stays while only its words and its position
  // (a row's start) are written.
  if ((r < kPortRight || r >= kPortLeft + kPortRange) && r != kPortPosition) frameBuffer_->portChanged();
  // A plain register written before: stored and handed to the units that
  // decode it, and to no other.
  if (const std::uint8_t units = registers_.units(r); units != 0) {
    registers_[r] = value;
    if ((units & kFrameBufferUnit) != 0) frameBuffer_->written(r, value, access);
    const auto engine = static_cast<std::uint8_t>((units & ~RegisterStore::kKnownUnits) >> kEngineUnitsShift);
    if (engine != 0) drawing_->writtenTo(engine, r, value);
    return;
  }
  writeSpecial(r, value, access);
}

void Board::writeSpecial(std::uint32_t r, std::uint32_t value, Access access) {
  if (textureWrite(r, value)) return;
  switch (r) {
    case kEngineControl:
      registers_[r] = value;
      if ((value & kEngineReset) != 0) resetEngine();
      break;
    case kTimer:
      registers_[r] = value;
      registers_[kClockCount] =
          packCount(knobs_.clockCount != 0 ? knobs_.clockCount : clockCount(value, stored(kPixelClock)));
      break;
    case kDmaControl:
      registers_[r] = value;
      if (access == Access::EngineWrite) {
        fault("the command stream wrote the kick register; ignored");
      } else {
        kick();
      }
      break;
    case kWriteBackDestination:
      registers_[r] = value;
      setWriteBackDestination(value);
      break;
    case kBlankHold:
      registers_[r] = value;
      if ((value & 1) != 0) blankHold_ = true;
      break;
    case kWriteBackData:
      registers_[r] = value;
      writeBack(value);
      break;
    case kResult: {
      results_[stored(kResultSelect)] = value;
      const std::uint32_t mask = stored(kResultMask) & 0xFF;
      for (std::uint32_t i = 0; i < 8; ++i) {
        if ((mask >> i) & 1) results_[i] = value;
      }
      break;
    }
    default: {
      registers_[r] = value;
      const bool frameBuffer = frameBuffer_->written(r, value, access);
      const std::uint8_t engine = drawing_->written(r, value);
      registers_.learnUnits(r, static_cast<std::uint8_t>(RegisterStore::kKnownUnits |
                                                         (frameBuffer ? kFrameBufferUnit : 0) |
                                                         engine << kEngineUnitsShift));
    }
  }
}

bool Board::writeRun(std::uint32_t offset, std::span<const std::uint32_t> values) {
  if (values.empty()) return false;
  const std::uint32_t last = offset + 4 * static_cast<std::uint32_t>(values.size() - 1);
  if (offset < kPortRight || last >= kPortLeft + kPortRange) return false;
  // Each register must be its own (no twin) and known to be decoded by the
  // frame buffer alone. Neither changes once true, so the registers found so
  // are kept as one range and a group that stays within it is not checked
  // again: the groups of one span all start at the same register.
  if (offset < plainPortFirst_ || last > plainPortLast_) {
    // No twin on the run's pages: then each register is its own.
    const bool twinFree = canonicalPageFree(offset) && canonicalPageFree(last);
    for (std::uint32_t r = offset; r <= last; r += 4) {
      if ((!twinFree && canonical(r) != r) ||
          registers_.units(r) != (RegisterStore::kKnownUnits | kFrameBufferUnit)) {
        return false;
      }
    }
    const bool joins = offset <= plainPortLast_ + 4 && last + 4 >= plainPortFirst_;
    plainPortFirst_ = joins ? std::min(offset, plainPortFirst_) : offset;
    plainPortLast_ = joins ? std::max(last, plainPortLast_) : last;
  }
  if (!frameBuffer_->portRun(offset, values)) return false;
  registers_.set(offset, values);
  return true;
}

bool Board::decodeRun(std::uint32_t offset, std::span<const std::uint32_t> values) {
  const std::size_t n = values.size();
  if (n == 0) return false;
  // A run found before to reach registers only the 3D engine decodes: the
  // units a register was found to have never change, so nor does that.
  bool known = false;
  EngineRun& seen = engineRunOf(offset, n, known);
  if (known) {
    frameBuffer_->portChanged();
    drawing_->group(static_cast<Drawing::GroupForm>(seen.form), offset, registers_.words(offset, n), values.data(), n);
    return true;
  }
  // Nor from a register the frame buffer decodes, or one not known yet
  // (the commonest such run: a lone word): such words go a write at a time.
  if (const std::uint8_t first = registers_.units(offset);
      (first & RegisterStore::kKnownUnits) == 0 || (first & kFrameBufferUnit) != 0) {
    return false;
  }
  const std::uint32_t last = offset + 4 * static_cast<std::uint32_t>(n - 1);
  // Inside the register file, clear of the data port and of the read-back
  // switch (the words after it would go out as read-backs).
  if (last >= kRegisterFileSize || last < offset || !(last < kPortRight || offset >= kPortLeft + kPortRange) ||
      (offset <= kReadBackMode && kReadBackMode <= last)) {
    return false;
  }
  // A register whose units are known was written through the twin table,
  // so it is no twin itself: the run reaches its registers as they are.
  std::uint32_t* stored = registers_.words(offset, n);
  const std::uint8_t* units = registers_.unitsOf(offset, n);
  if (stored == nullptr || units == nullptr) return false;
  for (std::size_t i = 0; i < n; ++i) {
    if ((units[i] & RegisterStore::kKnownUnits) == 0 || (units[i] & kFrameBufferUnit) != 0) return false;
  }
  frameBuffer_->portChanged();
  constexpr auto kEngineOnly =
      static_cast<std::uint8_t>(RegisterStore::kKnownUnits | Drawing::kEngineDecodes << kEngineUnitsShift);
  if (const std::uint32_t key = engineRunKey(offset, n);
      key != 0 && std::all_of(units, units + n, [](std::uint8_t u) { return u == kEngineOnly; })) {
    seen = {key, static_cast<std::uint8_t>(Drawing::groupForm(offset, n))};
  }
  for (std::size_t i = 0; i < n;) {
    const std::uint32_t r = offset + 4 * static_cast<std::uint32_t>(i);
    if (units[i] == kEngineOnly) {
      std::size_t j = i + 1;
      while (j < n && units[j] == kEngineOnly) ++j;
      drawing_->decodeRun(r, stored + i, values.data() + i, j - i);
      i = j;
      continue;
    }
    stored[i] = values[i];
    const auto engine = static_cast<std::uint8_t>((units[i] & ~RegisterStore::kKnownUnits) >> kEngineUnitsShift);
    if (engine != 0) drawing_->writtenTo(engine, r, values[i]);
    ++i;
  }
  return true;
}

std::uint32_t Board::readBytes(std::uint32_t offset, unsigned size) {
  const std::uint64_t start = offset;
  const std::uint64_t end = start + size;
  std::uint32_t value = 0;
  for (std::uint64_t word = start & ~std::uint64_t{3}; word < end; word += 4) {
    const std::uint32_t bits = word <= 0xFFFFFFFCu ? readWord(static_cast<std::uint32_t>(word)) : 0;
    for (std::uint64_t at = std::max(word, start); at < std::min(word + 4, end); ++at) {
      value |= ((bits >> (8 * (at - word))) & 0xFF) << (8 * (at - start));
    }
  }
  return value;
}

void Board::writeBytes(std::uint32_t offset, unsigned size, std::uint32_t value, Access access) {
  if (offset >= kScreenWindow) {
    frameBuffer_->screenWrite(offset, size, value);
    return;
  }
  const std::uint64_t start = offset;
  const std::uint64_t end = start + size;
  for (std::uint64_t word = start & ~std::uint64_t{3}; word < end && word <= 0xFFFFFFFCu; word += 4) {
    const auto aligned = static_cast<std::uint32_t>(word);
    std::uint32_t merged = aligned < kRegisterFileSize ? stored(canonical(aligned)) : 0;
    for (std::uint64_t at = std::max(word, start); at < std::min(word + 4, end); ++at) {
      const unsigned shift = static_cast<unsigned>(8 * (at - word));
      merged = (merged & ~(0xFFu << shift)) | (((value >> (8 * (at - start))) & 0xFF) << shift);
    }
    writeWord(aligned, merged, access);
  }
}

std::uint32_t Board::read32(std::uint32_t offset) {
  std::lock_guard lock(mutex_);
  // An aligned word is the one word read whole.
  const std::uint32_t value = (offset & 3) == 0 ? readWord(offset) : readBytes(offset, 4);
  record(Access::Read, 4, offset, value);
  return value;
}

std::uint16_t Board::read16(std::uint32_t offset) {
  std::lock_guard lock(mutex_);
  const auto value = static_cast<std::uint16_t>(readBytes(offset, 2));
  record(Access::Read, 2, offset, value);
  return value;
}

std::uint8_t Board::read8(std::uint32_t offset) {
  std::lock_guard lock(mutex_);
  const auto value = static_cast<std::uint8_t>(readBytes(offset, 1));
  record(Access::Read, 1, offset, value);
  return value;
}

void Board::write32(std::uint32_t offset, std::uint32_t value) {
  std::lock_guard lock(mutex_);
  record(Access::Write, 4, offset, value);
  if ((offset & 3) == 0 && offset < kScreenWindow) {
    writeWord(offset, value, Access::Write);  // the whole word: nothing of it to keep
  } else {
    writeBytes(offset, 4, value, Access::Write);
  }
}

void Board::write16(std::uint32_t offset, std::uint16_t value) {
  std::lock_guard lock(mutex_);
  record(Access::Write, 2, offset, value);
  writeBytes(offset, 2, value, Access::Write);
}

void Board::write8(std::uint32_t offset, std::uint8_t value) {
  std::lock_guard lock(mutex_);
  record(Access::Write, 1, offset, value);
  writeBytes(offset, 1, value, Access::Write);
}

std::uint32_t Board::peek(std::uint32_t offset) const {
  std::lock_guard lock(mutex_);
  return stored(canonical(offset & ~3u));
}

void Board::poke(std::uint32_t offset, std::uint32_t value) {
  std::lock_guard lock(mutex_);
  registers_[canonical(offset & ~3u)] = value;
  frameBuffer_->portChanged();
}

unsigned Board::drawingLanes() const {
  return knobs_.drawingLanes == 0 ? defaultLanes_ : std::min(knobs_.drawingLanes, DrawingLanes::kMostLanes);
}

BoardKnobs Board::knobs() const {
  std::lock_guard lock(mutex_);
  return knobs_;
}

void Board::setKnobs(const BoardKnobs& knobs) {
  std::lock_guard lock(mutex_);
  knobs_ = knobs;
  engineStepped(false);
  frameBuffer_->portChanged();  // the port's words go through the engine's fragments or not
  // An engine no longer stuck goes on with what waited, in order.
  if (!hold_ && !knobs_.engineStuck) release();
}

std::vector<LogEntry> Board::log() const {
  std::lock_guard lock(mutex_);
  return {log_.begin(), log_.end()};
}

std::vector<std::uint32_t> Board::executedWords() const {
  std::lock_guard lock(mutex_);
  return {words_.begin(), words_.end()};
}

std::vector<RegWrite> Board::executedWrites() const {
  std::lock_guard lock(mutex_);
  return {writes_.begin(), writes_.end()};
}

std::string Board::executedText() const {
  std::lock_guard lock(mutex_);
  return formatWrites(writes_);
}

std::size_t Board::droppedEntries() const {
  std::lock_guard lock(mutex_);
  return dropped_;
}

void Board::clearLog() {
  std::lock_guard lock(mutex_);
  log_.clear();
  words_.clear();
  writes_.clear();
  dropped_ = 0;
}

void Board::setLogCapacity(std::size_t entries) {
  std::lock_guard lock(mutex_);
  capacity_ = entries;
}

void Board::setLogReads(bool on) {
  std::lock_guard lock(mutex_);
  logReads_ = on;
}

}  // namespace qlp::board
