// One simulated board: its register file and its DMA engine.
//
// Registers are addressed by their offset from the start of BAR0. Storage is
// plain (a register reads what was last written to it, 0 before) except for
// the status and control registers of registers.h and the twins and aliases
// of its table. Every access is recorded in the board's log.
//
// The DMA engine runs a kick (0x2C9940 address word, 0x2C9980 control word)
// at once, in the writing thread, unless work is held: in hold mode, or with
// the engine stuck, kicks wait until released and the status registers show
// the engine busy; a waiting kick holds input slots (bits 0-7 of 0x641100)
// until the engine takes it. The engine's parser keeps its state across kicks, so a
// group may continue into the next kick. Every executed stream also goes
// through the stream checker. A kick or write-back that names memory the
// machine does not have is refused and recorded as an engine fault; it never
// becomes a host memory error.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "qlp/board/large_pages.h"
#include "qlp/board/stream.h"
#include "qlp/export.h"

namespace qlp::board {

class Machine;
class FrameBuffer;
struct ScanOut;
class Drawing;
class DrawingLanes;
struct AliasPages;
using PhysAddr = std::uint32_t;

// What the board reports as fitted or happening. Settable at any time.
struct BoardKnobs {
  unsigned textureUnits = 1;             // 0 to 3
  unsigned textureMemoryMB = 16;         // 0, 16 or 32
  std::uint32_t textureStatusBits = 0;   // further bits of 0x4E1018 (13, 16-18, 21, 23)
  bool fifoFull = false;                 // 0xA41440 reports no room
  bool engineStuck = false;              // kicks never run; the engine shows busy
  bool resetStuck = false;               // 0xA41000 bit 8 never clears
  unsigned resetReads = 2;               // reads of 0xA41000 that still show bit 8
  bool shortKick = false;                // 0x641C48 bit 1
  std::uint32_t clockCount = 0;          // non-zero: the count 0x800098 reports after a timer run
  bool timerStuck = false;               // 0x80009C never reads 0 after a timer run starts
  std::array<char, 4> tag = {'M', '=', 'D', 'I'};  // register offset 0
  // The blocks of texture memory each unit reports reserved (128 bits, read
  // at 0x4E1180 to 0x4E118C while the unit is selected).
  std::array<std::array<std::uint32_t, 4>, 3> reservedTextureBlocks{};
  // The engine draws the 3D command words it executes into the frame
  // buffer; off, it only records them.
  bool drawing = true;
  // The lanes the engine draws on beside each other (its own thread and
  // workers of the board's, each drawing rows of its own of large
  // triangles and fills): 0 the board's default, the processors the
  // process may run on, at most 4; 1 the engine's thread alone; at most
  // 16 are drawn on. Long runs of separate triangles are gathered, lit and
  // tested on the lanes only where a count is named here.
  unsigned drawingLanes = 0;
};

// What the 3D engine drew: vertices emitted inside begin/end pairs,
// primitives that reached the rasterizer and those dropped (incomplete,
// non-finite, culled or clipped away), fragments written.
struct DrawingCounters {
  std::uint64_t vertices = 0;
  std::uint64_t primitivesDrawn = 0;
  std::uint64_t primitivesDropped = 0;
  std::uint64_t pixelsWritten = 0;
  bool operator==(const DrawingCounters&) const = default;
};

// A piece the texture units were told of (command 6): its descriptor, its
// block and its piece word.
struct TexturePiece {
  std::uint32_t descriptor;
  std::uint32_t block;
  std::uint32_t pieceWord;
  bool operator==(const TexturePiece&) const = default;
};

enum class Access : std::uint8_t {
  Read,         // the CPU read a register
  Write,        // the CPU wrote a register
  EngineWrite,  // the command stream wrote a register
  ReadBack,     // read-back mode wrote a register's value to the write-back destination
};

struct LogEntry {
  Access access;
  std::uint8_t size;  // bytes: 1, 2 or 4
  std::uint32_t offset;
  std::uint32_t value;
  bool operator==(const LogEntry&) const = default;
};

// The stored words of the register file, by register (a word-aligned
// offset, 0 until written): the register range is one directly indexed
// array, mapped on demand so that registers never written cost no memory;
// anything beyond it goes to a map.
class QLP_API RegisterStore {
 public:
  static constexpr std::uint32_t kWords = 0x1000000 / 4;

  RegisterStore();
  ~RegisterStore();
  RegisterStore(const RegisterStore&) = delete;
  RegisterStore& operator=(const RegisterStore&) = delete;

  std::uint32_t get(std::uint32_t reg) const {
    if (direct(reg)) return words_[reg >> 2];
    auto it = outside_.find(reg);
    return it == outside_.end() ? 0 : it->second;
  }
  std::uint32_t& operator[](std::uint32_t reg) { return direct(reg) ? words_[reg >> 2] : outside(reg); }
  // Stores values[i] in register reg + 4 i.
  void set(std::uint32_t reg, std::span<const std::uint32_t> values) {
    const std::uint64_t last = reg + 4 * std::uint64_t{values.size()} - 4;
    if (!values.empty() && last < kWords * 4ull && direct(reg)) {
      std::memcpy(words_ + (reg >> 2), values.data(), values.size_bytes());
      return;
    }
    for (std::size_t i = 0; i < values.size(); ++i) (*this)[reg + 4 * static_cast<std::uint32_t>(i)] = values[i];
  }
  // Every register back to 0 (the units learned stay).
  void clear();

  // Which of the board's units decode a register, learned at its first
  // plain write: 0 while not known (and for registers outside the range),
  // else kKnownUnits with the bits of the units that decode it.
  static constexpr std::uint8_t kKnownUnits = 0x80;
  std::uint8_t units(std::uint32_t reg) const { return direct(reg) && units_ != nullptr ? units_[reg >> 2] : 0; }
  void learnUnits(std::uint32_t reg, std::uint8_t units) {
    if (direct(reg) && units_ != nullptr) units_[reg >> 2] = units;
  }
  // The stored words and the learned units of `count` registers from `reg`
  // on, when all of them lie in the directly indexed range; else null.
  std::uint32_t* words(std::uint32_t reg, std::size_t count) {
    return runDirect(reg, count) ? words_ + (reg >> 2) : nullptr;
  }
  const std::uint8_t* unitsOf(std::uint32_t reg, std::size_t count) const {
    return runDirect(reg, count) && units_ != nullptr ? units_ + (reg >> 2) : nullptr;
  }

 private:
  bool direct(std::uint32_t reg) const { return (reg & 3) == 0 && (reg >> 2) < kWords && words_ != nullptr; }
  bool runDirect(std::uint32_t reg, std::size_t count) const {
    return direct(reg) && count <= kWords - (reg >> 2);
  }
  std::uint32_t& outside(std::uint32_t reg);

  std::uint32_t* words_ = nullptr;
  std::uint8_t* units_ = nullptr;
  std::unordered_map<std::uint32_t, std::uint32_t> outside_;
};

// The per-unit result words by selector: the eight a mask reaches kept
// directly, any other selector in a map.
class ResultStore {
 public:
  std::uint32_t get(std::uint32_t selector) const {
    if (selector < low_.size()) return low_[selector];
    auto it = high_.find(selector);
    return it == high_.end() ? 0 : it->second;
  }
  std::uint32_t& operator[](std::uint32_t selector) {
    return selector < low_.size() ? low_[selector] : high_[selector];
  }
  void clear() {
    low_.fill(0);
    high_.clear();
  }

 private:
  std::array<std::uint32_t, 8> low_{};
  std::unordered_map<std::uint32_t, std::uint32_t> high_;
};

// The allocator of texture memory's rows: texels a row grows by without a
// value are left unset, for the writer that fills them at once (a value
// given, as by resize(n, 0), is stored as usual).
template <typename T>
struct UnsetTexelAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = UnsetTexelAllocator<U>;
  };
  UnsetTexelAllocator() = default;
  template <typename U>
  UnsetTexelAllocator(const UnsetTexelAllocator<U>&) noexcept {}
  template <typename U>
  void construct(U* at) noexcept {
    ::new (static_cast<void*>(at)) U;
  }
  template <typename U, typename... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }
};
using TexelRow = std::vector<std::uint32_t, UnsetTexelAllocator<std::uint32_t>>;

class QLP_API Board {
 public:
  Board(Machine& machine, unsigned index, std::uint8_t bus, std::uint8_t device, PhysAddr registerBar,
        PhysAddr frameBufferBar, std::uint16_t deviceId);
  ~Board();
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;

  unsigned index() const { return index_; }
  std::uint8_t bus() const { return bus_; }
  std::uint8_t device() const { return device_; }
  PhysAddr registerBar() const { return registerBar_; }
  PhysAddr frameBufferBar() const { return frameBufferBar_; }
  std::uint16_t deviceId() const { return deviceId_; }

  // Register access by offset from the start of BAR0 (little-endian; an
  // unaligned access reaches the bytes of the words it covers). Offsets in
  // the screen window reach the frame buffer (frame_buffer.h); beyond BAR0
  // they read 0 and ignore writes.
  std::uint32_t read32(std::uint32_t offset);
  std::uint16_t read16(std::uint32_t offset);
  std::uint8_t read8(std::uint32_t offset);
  void write32(std::uint32_t offset, std::uint32_t value);
  void write16(std::uint32_t offset, std::uint16_t value);
  void write8(std::uint32_t offset, std::uint8_t value);

  // The stored word of a register (through the twin table), without side
  // effects and without a log entry; and its direct setting, for tests.
  std::uint32_t peek(std::uint32_t offset) const;
  void poke(std::uint32_t offset, std::uint32_t value);

  BoardKnobs knobs() const;
  void setKnobs(const BoardKnobs& knobs);

  // Hold mode: kicks wait until released. Turning it off runs what waits.
  void setHold(bool on);
  bool hold() const;
  std::size_t pendingKicks() const;
  // Runs up to `kicks` waiting kicks in submission order (none while the
  // engine is stuck); answers how many ran.
  std::size_t release(std::size_t kicks = SIZE_MAX);
  // Paced: a thread of the caller's own runs the held kicks (release), as
  // the engine would, later. While it is on and kicks wait, a poll loop
  // waits between its polls for the engine's next kick (qlp::pollPause)
  // instead of spinning. With a `lag`, each held kick is due that long
  // after it was made (releaseDue), and a poll loop that finds the oldest
  // one due, or about to be, runs it itself rather than wait for the
  // pacing thread to wake.
  void setPaced(bool on, std::chrono::microseconds lag = std::chrono::microseconds{0});
  // Runs the oldest held kick if it is due (made at least the lag ago, with
  // a lag set; never while the engine is stuck); answers whether it ran.
  bool releaseDue();
  // When the oldest held kick of a lagging board is due, if one is held.
  std::optional<std::chrono::steady_clock::time_point> nextDue() const;
  // For that thread: waits until a kick is held, pacing ends or `timeout`
  // passes; the time the oldest held kick was made, when one is held.
  std::optional<std::chrono::steady_clock::time_point> waitForHeldKick(std::chrono::milliseconds timeout);
  bool busy() const;
  bool readBackMode() const;

  // The beam as 0x800070 reports it (bits 0-11 the line, 12-13 the field:
  // 2 in the display, 1 in the vertical blank). By default it moves on 8
  // lines at every read; a script gives the positions of the reads in turn,
  // the last one repeating (empty: the beam runs on its own again). While
  // 0xAC1020 holds the engine for the next vertical blank, each read of
  // 0xA41400 also moves the beam on, and the hold ends at the first
  // position in the blank.
  void scriptBeam(std::vector<std::uint32_t> positions);

  // Power is lost (an adapter Off or Hibernate): every register returns to
  // its power-on value and the engine drops its work; memory is kept.
  void powerLoss();

  // Observability. The log and the executed words are kept up to a capacity
  // (entries past it are counted, not kept); clearLog empties both.
  std::vector<LogEntry> log() const;
  std::vector<std::uint32_t> executedWords() const;
  std::vector<RegWrite> executedWrites() const;
  // The same three, read in place: `read` runs under the board's lock, so
  // nothing is recorded meanwhile, and the view is valid only inside it.
  struct LogView {
    std::span<const LogEntry> log;
    std::span<const std::uint32_t> words;
    std::span<const RegWrite> writes;
  };
  template <class Read>
  void readLog(Read&& read) const {
    std::lock_guard lock(mutex_);
    read(LogView{log_, words_, writes_});
  }
  std::string executedText() const;  // the executed writes as the decoder prints them
  std::size_t droppedEntries() const;
  void clearLog();
  void setLogCapacity(std::size_t entries);
  // Whether the CPU's register reads go into the log (the default); a long
  // run that polls much turns them off to keep the log for what it audits.
  void setLogReads(bool on);
  // Breaches of the stream rules in what executed; a group still unfinished
  // while the engine is idle counts as one.
  std::vector<StreamFault> streamFaults() const;
  // Refused kicks and write-backs.
  std::vector<std::string> engineFaults() const;
  void clearFaults();

  // Texture memory as the texel port and the engine's copies left it: the
  // texel at (x, y) of slice z of the level with that level code in a
  // descriptor's sub-slot, or of its border texels of face code z; 0 where
  // nothing was written. Commands 26 and 30 drop a sub-slot's and a
  // descriptor's texels.
  std::uint32_t texel(unsigned descriptor, unsigned subSlot, unsigned level, unsigned z, unsigned x, unsigned y,
                      bool border = false) const;
  std::size_t storedTexels() const;
  // The pieces the units hold for a descriptor, in the order they came.
  std::vector<TexturePiece> texturePieces(unsigned descriptor) const;

  // The frame-buffer model: planes, pixel units, screen window, colour
  // tables.
  FrameBuffer& frameBuffer() { return *frameBuffer_; }
  const FrameBuffer& frameBuffer() const { return *frameBuffer_; }
  // What the display shows (frame_buffer.h).
  ScanOut scanOut() const;

  // The 3D engine's counters since power-on or the last clear.
  DrawingCounters drawingCounters() const;
  void clearDrawingCounters();

 private:
  friend class FrameBuffer;
  friend class Drawing;
  friend class TextureUnit;

  struct Kick {
    std::uint32_t address;
    std::uint32_t control;
    std::chrono::steady_clock::time_point made;
  };

  std::uint32_t readWord(std::uint32_t offset);
  void writeWord(std::uint32_t offset, std::uint32_t value, Access access);
  // writeWord's registers of their own meaning (r canonical).
  void writeSpecial(std::uint32_t r, std::uint32_t value, Access access);
  std::uint32_t readBytes(std::uint32_t offset, unsigned size);
  void writeBytes(std::uint32_t offset, unsigned size, std::uint32_t value, Access access);
  std::uint32_t stored(std::uint32_t reg) const { return registers_.get(reg); }
  // Logs an access while the log has room (reads only when they are
  // logged), else counts it as dropped.
  void record(Access access, unsigned size, std::uint32_t offset, std::uint32_t value) {
    if (access == Access::Read && !logReads_) return;
    if (log_.size() < capacity_) {
      logEntry(access, size, offset, value);
    } else {
      ++dropped_;
    }
  }
  void logEntry(Access access, unsigned size, std::uint32_t offset, std::uint32_t value);
  void fault(std::string what);
  void fault(const char* what);

  bool engineBusy() const;
  // Tells the polls waiting for a paced engine what changed: whether this
  // board still holds work its pacer will run, and whether a kick ran.
  void engineStepped(bool ran);
  std::uint32_t dmaStatus() const;
  void kick();
  void runKick(const Kick& kick);
  void engineWrite(std::uint32_t offset, std::uint32_t value);
  // A group's data words to the registers from `offset` on, the first the
  // stream's word `index`, all at once as engineWrite would take each:
  // false, with nothing done, when they must go one at a time.
  bool engineRun(std::uint32_t offset, std::span<const std::uint32_t> values, std::size_t index);
  // Whole groups of the kick from a header on (`words` the kick's words
  // from it to the end, the header the stream's word `index`): taken one
  // after another, each at once as engineRun would take its data words,
  // while the kick holds the next group whole and its register and count
  // were found to reach the 3D engine alone, or it is one of the texel
  // port's (texelPortGroups). Answers the words taken (0: none, with
  // nothing done), `last` the place in `words` of the last header taken.
  std::size_t engineGroups(std::span<const std::uint32_t> words, std::size_t index, std::size_t& last);
  // The writes of a run that went to its units at once, recorded as the
  // single writes are; once both records are full, only counted.
  void recordRun(std::uint32_t offset, std::span<const std::uint32_t> values, std::size_t index);
  // `count` engine writes recorded as the single writes are: write i to
  // register offset + step * i of values[stride * i], the stream's word
  // index + stride * i (a run: step 4, stride 1; groups of one data word to
  // one register: step 0, stride 2).
  void recordWrites(std::uint32_t offset, std::uint32_t step, const std::uint32_t* values, std::size_t stride,
                    std::size_t count, std::size_t index);
  // The same for direct register writes: only the pixel data port's
  // registers, known to be decoded by the frame buffer alone, take a run.
  bool writeRun(std::uint32_t offset, std::span<const std::uint32_t> values);
  // A run of data words to plain registers written before, none of them
  // the frame buffer's or twinned: each stored and handed to the units that
  // decode it, in order, as writeWord would; the stretches only the 3D
  // engine decodes go to it whole. False, with nothing done, otherwise.
  bool decodeRun(std::uint32_t offset, std::span<const std::uint32_t> values);
  void setWriteBackDestination(std::uint32_t value);
  // False when the word could not be written (no destination, its count
  // used up, outside the window).
  bool writeBack(std::uint32_t value) { return writeBack(std::span<const std::uint32_t>(&value, 1)); }
  // Words in turn, as many at once as the destination takes; false when
  // one of them could not be written (the rest are not tried).
  bool writeBack(std::span<const std::uint32_t> words);
  // Where `count` write-back words go in memory when writeBack would take
  // all of them at once (a destination, its count and the window hold
  // them, in one memory region), the destination moved on past them; null,
  // with nothing changed, otherwise.
  std::byte* writeBackPlace(std::size_t count);
  // Where writeBackPlace(count) would answer, the destination left as it is.
  std::byte* writeBackAhead(std::size_t count) const;
  // The destination moved on past `count` words that writeBackAhead placed.
  void passWriteBack(std::size_t count);
  void resetEngine();
  // The checker's part of an engine reset: what it found is kept, and it
  // starts again with the engine's parser.
  void resetChecker();
  std::uint32_t scanLine();
  // The beam's next position (scripted or running).
  std::uint32_t beamStep();
  std::uint32_t textureStatus() const;
  // Texture memory (texture_memory.cpp): the port and unit registers whose
  // reads or writes do more than store; true when the access was theirs.
  bool textureRead(std::uint32_t reg, std::uint32_t& value);
  bool textureWrite(std::uint32_t reg, std::uint32_t value);
  void storeTexels(std::uint32_t word) { storeTexels(&word, 1, 1); }
  // `count` data words of the texel port, `stride` words apart, as many
  // writes of the port's data register would store them: the mode, lane
  // order and row decoded once, the first word under the mask, the rest
  // whole.
  void storeTexels(const std::uint32_t* words, std::size_t count, std::size_t stride);
  // Whole groups of one data word each to the texel port's data, position
  // and mask registers, from a header on (`words` the kick's words from it
  // to the end, the header the stream's word `index`): recorded and taken
  // as engineWrite would take each, a header's repeats at once. Answers the
  // words taken (0: none, with nothing done).
  std::size_t texelPortGroups(std::span<const std::uint32_t> words, std::size_t index);
  void readBurst();
  void textureCommand(std::uint32_t command);
  // A row that a copy from the frame buffer writes: `count` texels from
  // texel (x, y) on (up to the last texel of a row), in the level the unit's
  // registers name, for the copy to fill. Nothing for a position past the
  // last row or texel.
  std::span<std::uint32_t> textureCopyRow(std::uint32_t x, std::uint32_t y, std::size_t count);
  // The engine's mipmap draw: the level below the one 0xCE1214 names,
  // built from it.
  void drawMipmapLevel();
  std::uint64_t texelRowKey(std::uint32_t mode, unsigned y, std::uint32_t pieceWord) const;
  // A row of texels as stored (null: none written), for the texture unit.
  const TexelRow* texelRow(unsigned descriptor, unsigned subSlot, unsigned level, unsigned z,
                                             unsigned y, bool border) const;

  Machine& machine_;
  const unsigned index_;
  const std::uint8_t bus_;
  const std::uint8_t device_;
  const PhysAddr registerBar_;
  const PhysAddr frameBufferBar_;
  const std::uint16_t deviceId_;

  mutable std::recursive_mutex mutex_;
  const AliasPages& aliases_;  // the twin table, for the register writes' path
  BoardKnobs knobs_;
  RegisterStore registers_;
  ResultStore results_;  // 0xD2201C by selector
  unsigned resetReadsLeft_ = 0;
  std::uint32_t beamLine_ = 0;
  std::vector<std::uint32_t> beamScript_;
  std::size_t beamNext_ = 0;
  bool blankHold_ = false;  // 0xAC1020: busy until the beam next enters the vertical blank

  // Engine.
  bool hold_ = false;
  bool paced_ = false;
  std::chrono::microseconds lag_{0};  // paced with a lag: a held kick's time after it was made
  bool stepAwaited_ = false;  // counted among the boards whose polls wait for a step
  std::condition_variable_any kickHeld_;
  bool resetDuringKick_ = false;
  bool inKick_ = false;  // a kick's words are being executed
  std::deque<Kick> pending_;
  std::vector<std::uint32_t> kickWords_;  // the running kick's words
  // The data port's registers found to be their own and decoded by the
  // frame buffer alone, [first, last] (empty while first > last).
  std::uint32_t plainPortFirst_ = 1;
  std::uint32_t plainPortLast_ = 0;
  // Runs decodeRun found to reach only registers the 3D engine alone
  // decodes, by first register | word count << 24 (0: none), with the form
  // the engine takes them in (Drawing::GroupForm).
  struct EngineRun {
    std::uint32_t key = 0;
    std::uint8_t form = 0;
  };
  std::array<EngineRun, 64> engineRuns_{};
  // The group headers engineGroups found in engineRuns_ last (0: none),
  // with their form and the stored words of their registers.
  struct RecentGroup {
    std::uint32_t header = 0;
    std::uint8_t form = 0;
    std::uint32_t* stored = nullptr;
  };
  std::array<RecentGroup, 4> recentGroups_{};
  std::size_t nextRecent_ = 0;
  static std::size_t engineRunSlot(std::uint32_t offset, std::uint32_t count) {
    return (offset >> 2 ^ count) % std::tuple_size_v<decltype(engineRuns_)>;
  }
  // A run's key in engineRuns_ (0: too long to be kept).
  static std::uint32_t engineRunKey(std::uint32_t offset, std::size_t count) {
    return count < 128 ? offset | static_cast<std::uint32_t>(count) << 24 : 0;
  }
  // The run's slot, and whether it holds that run.
  EngineRun& engineRunOf(std::uint32_t offset, std::size_t count, bool& known) {
    EngineRun& seen = engineRuns_[engineRunSlot(offset, static_cast<std::uint32_t>(count))];
    const std::uint32_t key = engineRunKey(offset, count);
    known = key != 0 && seen.key == key;
    return seen;
  }
  // The stream checker; its parser is also the engine's, so that each
  // header is decoded once for both.
  StreamChecker checker_;
  std::vector<StreamFault> pastStreamFaults_;
  bool writeBackValid_ = false;
  PhysAddr writeBackAt_ = 0;
  std::uint32_t writeBackLeft_ = 0;

  // Texture memory: rows of texels by descriptor, sub-slot, level code,
  // slice and row; the port's write position, its mask for the next word
  // and the words of the last read burst; the pieces of command 6.
  std::unordered_map<std::uint64_t, TexelRow> texelRows_;
  TexelRow* texelRow_ = nullptr;  // the row last written, and its key
  std::uint64_t texelRowKey_ = 0;
  std::uint32_t texelWriteX_ = 0;
  std::uint32_t texelWriteY_ = 0;
  std::uint32_t texelMask_ = 0xFFFFFFFF;
  std::deque<std::uint32_t> texelReads_;
  std::vector<TexturePiece> texturePieces_;
  std::uint64_t texelGeneration_ = 0;  // counts the changes of texture memory
  // The component width (8, 16 or 32 bits) each descriptor's sub-slot's
  // texels were last written in, by descriptor << 4 | sub-slot.
  std::array<std::uint8_t, 256 * 16> texelComponentBits_{};

  // Observations.
  std::size_t capacity_ = std::size_t{1} << 20;
  bool logReads_ = true;
  std::size_t dropped_ = 0;
  std::vector<LogEntry, LargePageAllocator<LogEntry>> log_;
  std::vector<std::uint32_t, LargePageAllocator<std::uint32_t>> words_;
  std::vector<RegWrite, LargePageAllocator<RegWrite>> writes_;
  std::vector<std::string> engineFaults_;

  std::unique_ptr<FrameBuffer> frameBuffer_;
  std::unique_ptr<Drawing> drawing_;
  // The drawing lanes, and how many the engine draws on.
  std::unique_ptr<DrawingLanes> lanes_;
  const unsigned defaultLanes_;
  unsigned drawingLanes() const;
};

}  // namespace qlp::board
