// The writes the board ran, as the display-list differential compares them
// on the real chain: the vertex unit's routing of packet words into
// registers, and the canonical form in which a list's replay and the same
// calls made immediately must agree.
//
// Header only, without the test framework: the road tests and the GL-call
// fuzz program share it.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "qlp/board/registers.h"
#include "qlp/board/stream.h"

namespace qltest {

// The writes the board's vertex unit makes of executed writes: a packet
// word at 0xDC2000 + 4k becomes a write of the register
// ((w & 0xFFFFF) | 0x300000) x 4 that the program word w at 0xDC3000 + 4k
// names, followed by the fill-in of each set bit s of w's bits 20-27 (the
// word at 0xDC4020 + 4s to the register the word at 0xDC4000 + 4s names).
// The routing keeps the program words and fill-ins it has seen, so that the
// writes can be routed a piece at a time.
class VertexRouting {
 public:
  // The routed writes of `writes` from `from` on; the program words and
  // fill-ins before `from` are followed too.
  std::vector<qlp::board::RegWrite> route(const std::vector<qlp::board::RegWrite>& writes, std::size_t from = 0) {
    std::vector<qlp::board::RegWrite> out;
    each(writes, [&out](const qlp::board::RegWrite& w) { out.push_back(w); }, from);
    return out;
  }
  // The program words and fill-ins as `stored` gives each register's value
  // on the board: after writes the board's log could not keep.
  template <typename Stored>
  void reload(Stored&& stored) {
    for (std::uint32_t i = 0; i < std::size(program_); ++i) program_[i] = stored(0xDC3000 + 4 * i);
    for (std::uint32_t i = 0; i < std::size(fills_); ++i) fills_[i] = stored(0xDC4000 + 4 * i);
  }
  // Each routed write given to `take` in turn, as route() gives them.
  template <typename Take>
  void each(std::span<const qlp::board::RegWrite> writes, Take&& take, std::size_t from = 0) {
    for (std::size_t i = 0; i < writes.size(); ++i) {
      const qlp::board::RegWrite& w = writes[i];
      keep(w);
      if (i < from) continue;
      if (w.reg < 0xDC2000 || w.reg >= 0xDC3000) {
        take(w);
        continue;
      }
      const std::uint32_t name = program_[(w.reg - 0xDC2000) / 4];
      if (name == 0) continue;
      take({target(name), w.value, 0});
      for (unsigned bit = 0; bit < 8; ++bit) {
        if ((name >> (20 + bit) & 1) != 0 && fills_[bit] != 0) {
          take({target(fills_[bit]), fills_[8 + bit], 0});
        }
      }
    }
  }

 private:
  void keep(const qlp::board::RegWrite& w) {
    if (w.reg >= 0xDC3000 && w.reg < 0xDC4000) {
      program_[(w.reg - 0xDC3000) / 4] = w.value;
    } else if (w.reg >= 0xDC4000 && w.reg < 0xDC4040) {
      fills_[(w.reg - 0xDC4000) / 4] = w.value;
    }
  }
  static std::uint32_t target(std::uint32_t name) { return ((name & 0xFFFFF) | 0x300000) << 2; }
  std::uint32_t program_[0x1000 / 4] = {};
  std::uint32_t fills_[16] = {};
};

// Each register's value, by register: linear probing over a table of a
// power of two entries, never more than half full. The canonical form looks
// a register up for every write it takes, and every run compared starts
// from a copy of the values the first found: a flat table does both without
// an allocation per register. find() gives the entry (first the register,
// second its value) or end(); operator[] adds a register at 0.
class DlRegisterValues {
 public:
  struct Entry {
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    bool used = false;
  };

  Entry* find(std::uint32_t reg) { return const_cast<Entry*>(std::as_const(*this).find(reg)); }
  const Entry* find(std::uint32_t reg) const {
    if (entries_.empty()) return nullptr;
    for (std::size_t i = home(reg);; i = next(i)) {
      if (!entries_[i].used) return nullptr;
      if (entries_[i].first == reg) return &entries_[i];
    }
  }
  const Entry* end() const { return nullptr; }
  std::size_t size() const { return used_; }
  // Counts the calls that may have changed a value (operator[], erase and
  // clear), so that a reader can tell nothing moved since it last looked.
  std::uint64_t changes() const { return changes_; }

  std::uint32_t& operator[](std::uint32_t reg) {
    ++changes_;
    if (Entry* held = find(reg)) return held->second;
    if (2 * (used_ + 1) > entries_.size()) grow();
    std::size_t i = home(reg);
    while (entries_[i].used) i = next(i);
    entries_[i] = Entry{reg, 0, true};
    ++used_;
    return entries_[i].second;
  }

  void erase(std::uint32_t reg) {
    Entry* held = find(reg);
    if (held == nullptr) return;
    ++changes_;
    // The entries after it in its run move back where their probe may
    // start, so that no lookup stops at the hole.
    std::size_t hole = static_cast<std::size_t>(held - entries_.data());
    for (std::size_t i = next(hole); entries_[i].used; i = next(i)) {
      const std::size_t start = home(entries_[i].first);
      const bool reachable = hole <= i ? start <= hole || start > i : start <= hole && start > i;
      if (reachable) {
        entries_[hole] = entries_[i];
        hole = i;
      }
    }
    entries_[hole] = Entry{};
    --used_;
  }

  void clear() {
    std::fill(entries_.begin(), entries_.end(), Entry{});
    used_ = 0;
    ++changes_;
  }

 private:
  std::size_t home(std::uint32_t reg) const {
    return static_cast<std::size_t>((reg * 0x9E3779B97F4A7C15ull) >> (64 - bits_));
  }
  std::size_t next(std::size_t i) const { return (i + 1) & (entries_.size() - 1); }
  void grow() {
    std::vector<Entry> old(std::size_t{1} << ++bits_);
    old.swap(entries_);
    used_ = 0;
    for (const Entry& entry : old) {
      if (entry.used) (*this)[entry.first] = entry.second;
    }
  }

  std::vector<Entry> entries_;
  unsigned bits_ = 8;  // the table's size once it holds a register: 2 << bits_
  std::size_t used_ = 0;
  std::uint64_t changes_ = 0;
};

// Each write as its register and value.
using DlBoardWrites = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// The registers of a primitive in the canonical form: its begin (the
// primitive's type code), its end, and the four components of a vertex,
// 4 bytes apart.
inline constexpr std::uint32_t kDlBoardBegin = 0xCB0020;
inline constexpr std::uint32_t kDlBoardEnd = 0xCA0800;
inline constexpr std::uint32_t kDlBoardVertex4 = 0xCA3200;

// The routed writes at the level where a list's replay and the immediate
// calls must agree. Begin and end pairs keep their order; a vertex is its
// four components as the vertex unit emits it (left out outside a begin and
// end pair); between two
// events (a vertex, a write to a data port) only the registers' new values
// count: each register written there with a value it does not hold yet (as
// far as the writes seen tell), in register order. A list block sends every
// attribute of its layout with each vertex, and in its own order, where the
// immediate calls send what they were given; the registers stand the same
// at each vertex either way. A bitmap's rows are the pixels they set (see
// canonical()). Words the board reads only in some states (the lighting
// and geometry modes, the blend word, the texture unit's words, the
// environment word's codes) count as far as the state lets them be read.
// Texture memory is named by what it holds, not where it lies (see
// forgetSlotNames()). Runs are compared in the registers both wrote
// (dlWrittenByBoth). Not compared: the write-back word (it counts the
// module's flushes), the kernel's fillers and fences (they follow how the
// words were submitted), the vertex unit's program and fill-ins (they route
// the list's blocks, which the immediate calls never need) and the
// descriptor a texel load names.
class DlBoardCanonical {
 public:
  // Forgets the registers' values (a fresh context: every value its runs
  // write counts).
  void forget() { registers_.clear(); }
  // The registers' values as the writes seen leave them, and a start from
  // such values. Runs compared with one another start from the values the
  // first found: a register the state leaves unused (the lighting's
  // matrices while lighting is off) holds whatever an earlier run left
  // there, so that a later run's writes of the same values would count as
  // changes in one run and not in the other.
  using Registers = DlRegisterValues;
  const Registers& registers() const { return registers_; }
  void startFrom(const Registers& registers) { registers_ = registers; }
  // The vertex unit's registers of the current attributes hold a new
  // context's current values as the next run starts (normal 0, 0, 1;
  // texture coordinates 0, 0, 0, 1; colour 1, 1, 1, 1), where the runs
  // start from them: the calls made immediately send an attribute when they
  // change it or the state uses it, where a list's vertex blocks send every
  // attribute of their layout.
  void assumeNewContextAttributes() {
    const float normal[] = {0, 0, 1};
    const float texture[] = {0, 0, 0, 1};
    for (std::uint32_t c = 0; c < 4; ++c) {
      if (c < 3) registers_[kNormal + 4 * c] = std::bit_cast<std::uint32_t>(normal[c]);
      registers_[kTexture4 + 4 * c] = std::bit_cast<std::uint32_t>(texture[c]);
      registers_[kColour4 + 4 * c] = std::bit_cast<std::uint32_t>(1.0f);
    }
  }
  // Writes that ran outside the compared runs: the registers take their
  // values, so that a run compared next counts only what it changes.
  void follow(std::span<const qlp::board::RegWrite> writes) {
    forgetSlotNames();
    routing_.each(writes, [this](const qlp::board::RegWrite& write) {
      normalise(write, [this](std::uint32_t reg, std::uint32_t value) {
        if (vertex(reg)) {
          takeVertex(reg, value);
        } else if (reg != kBegin && reg != kEnd && !dataPort(reg)) {
          registers_[reg] = value;
        }
      });
    });
    countModes(nullptr);
    countTextureUnit(false, nullptr);
  }

  // The vertex unit's routing as the board holds it (`stored`: a
  // register's value), where its log dropped writes: a list block routed
  // by program words the log lost would otherwise land in other registers.
  template <typename Stored>
  void reloadRouting(Stored&& stored) {
    routing_.reload(stored);
  }

  DlBoardWrites canonical(std::span<const qlp::board::RegWrite> executed) {
    DlBoardWrites out;
    canonical(executed, out);
    return out;
  }
  // The same into `out` (emptied first): a caller that keeps `out` from one
  // call to the next reuses its memory.
  void canonical(std::span<const qlp::board::RegWrite> executed, DlBoardWrites& out) {
    forgetSlotNames();
    out.clear();
    out.reserve(executed.size());
    bool ended = false;
    bool inside = false;
    std::uint32_t mode = ~0u;
    // The vertices since the primitive's begin (or the begin of the one it
    // joined).
    std::uint32_t vertices = 0;
    // The mode, ending and vertices before the last begin.
    std::uint32_t modeBefore = ~0u;
    bool endedBefore = false;
    std::uint32_t verticesBefore = 0;
    // The registers written since the last event, the last value of each
    // counting, in register order.
    auto& changed = changed_;
    changed.clear();
    // A settling reads only `changed` and the registers' values, and gives
    // nothing the second time in a row unless one of them moved (or the
    // last one saw texture memory used, which a second one without cannot
    // tell): the data words of a pixel draw, each settling, skip the
    // repeats.
    std::uint64_t settledAt = ~std::uint64_t{0};
    bool settledOnMemory = true;
    auto settle = [&] {
      if (changed.empty() && !settledOnMemory && registers_.changes() == settledAt) return;
      std::stable_sort(changed.begin(), changed.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
      bool textureMemoryUsed = false;
      for (std::size_t i = 0; i < changed.size(); ++i) {
        if (i + 1 < changed.size() && changed[i + 1].first == changed[i].first) continue;
        const auto [reg, value] = changed[i];
        textureMemoryUsed = textureMemoryUsed || usesTextureMemory(reg);
        if (reg == kLightingMode || reg == kGeometryMode || reg == kBlend || reg == kEnvironment ||
            textureUnit(reg)) {
          registers_[reg] = value;
          continue;
        }
        if (const auto held = registers_.find(reg); held == registers_.end() || held->second != value) {
          out.emplace_back(reg, value);
          registers_[reg] = value;
        }
      }
      countModes(&out);
      countTextureUnit(textureMemoryUsed, &out);
      changed.clear();
      settledOnMemory = textureMemoryUsed;
      settledAt = registers_.changes();
    };
    // A bitmap's rows: a row opened at 0xAC1000 ((y << 16) | x) and the
    // data words that follow it, 32 pixels each, the first in bit 31. While
    // the 2D configuration expands host data and leaves clear bits alone,
    // the rows count as the pixels they set, in row order: how a bitmap is
    // cut into rows and words (a row clipped on the left sends its first
    // word shifted, or the whole row from the clip) cannot change them.
    bool rowOpened = false;
    std::uint32_t rowAt = 0;
    bool inRows = false;
    std::int64_t hostX = 0;
    std::int64_t hostY = 0;
    auto& pixels = pixels_;
    pixels.clear();
    auto endRows = [&] {
      if (inRows) {
        std::sort(pixels.begin(), pixels.end());
        pixels.erase(std::unique(pixels.begin(), pixels.end()), pixels.end());
        for (const std::uint32_t pixel : pixels) out.emplace_back(kBitmapPixel, pixel);
        pixels.clear();
        inRows = false;
        registers_.erase(kHostOpen);
      }
      if (rowOpened) changed.emplace_back(kHostOpen, rowAt);
      rowOpened = false;
    };
    auto transparentExpansion = [&] {
      const auto held = registers_.find(kFillConfig);
      return held != registers_.end() && (held->second & (kMonochrome | kOpaque)) == kMonochrome;
    };
    routing_.each(executed, [&](const qlp::board::RegWrite& routed) {
      normalise(routed, [&](std::uint32_t reg, std::uint32_t value) {
        if (reg == kHostOpen) {
          if (rowOpened && !inRows) changed.emplace_back(kHostOpen, rowAt);
          rowOpened = true;
          rowAt = value;
          return;
        }
        if (reg == kHostData && (rowOpened || inRows)) {
          if (!inRows) {
            settle();
            if (!transparentExpansion()) {
              endRows();
              settle();
              out.emplace_back(reg, value);
              return;
            }
            inRows = true;
          }
          if (rowOpened) {
            hostX = static_cast<std::int16_t>(rowAt & 0xFFFF);
            hostY = static_cast<std::int16_t>(rowAt >> 16);
            rowOpened = false;
          }
          for (std::uint32_t bit = 0; bit < 32; ++bit) {
            if ((value >> (31 - bit) & 1) == 0) continue;
            pixels.push_back(static_cast<std::uint32_t>(hostY & 0xFFFF) << 16 |
                             static_cast<std::uint32_t>((hostX + bit) & 0xFFFF));
          }
          hostX += 32;
          return;
        }
        endRows();
        if (reg == kEnd) {
          inside = false;
          // A begin and end pair with no vertex draws nothing, and is left
          // out (an array call with no vertex to draw sends one as many
          // times as it is made, a list's replay need not).
          if (!out.empty() && out.back().first == kBegin) {
            out.pop_back();
            mode = modeBefore;
            ended = endedBefore;
            vertices = verticesBefore;
            return;
          }
          out.emplace_back(reg, value);
          ended = true;
          return;
        }
        if (reg == kBegin) {
          // A list joins a primitive of independent members (points, lines,
          // triangles, quads) to the one before it of the same mode: so do
          // the immediate calls' end and begin between them. Only after a
          // whole number of members: the end drops a member left incomplete,
          // which a join would complete with the next primitive's vertices.
          const std::uint32_t member = value == 0 ? 1 : value == 1 ? 2 : value == 4 ? 3 : value == 7 ? 4 : 0;
          modeBefore = mode;
          endedBefore = ended;
          verticesBefore = vertices;
          if (ended && member != 0 && value == mode && vertices % member == 0 && !out.empty() &&
              out.back().first == kEnd) {
            out.pop_back();
          } else {
            out.emplace_back(reg, value);
            vertices = 0;
          }
          mode = value;
          ended = false;
          inside = true;
          return;
        }
        if (vertex(reg)) {
          // A vertex outside a primitive draws nothing (a list keeps none).
          if (!takeVertex(reg, value) || !inside) return;
          ++vertices;
          settle();
          for (std::uint32_t c = 0; c < 4; ++c) out.emplace_back(kVertex4 + 4 * c, position_[c]);
          return;
        }
        if (!dataPort(reg)) {
          changed.emplace_back(reg, value);
          return;
        }
        settle();
        out.emplace_back(reg, value);
      });
    });
    endRows();
    settle();
  }

 private:
  // Texture memory: which descriptor and sub-slot a texture is given
  // follows what the kernel placed before (a list keeps its textures placed
  // while the list lives, where the calls made at once give theirs back and
  // place the next one where the last was). Within each piece of writes
  // taken, a slot is named in the order in which texels are loaded into it,
  // a load after the slot was selected for the unit starting a new name
  // (the texels of another texture, or of the same one changed). A slot
  // selected without a load among the writes (texels the kernel loaded
  // through the port itself, or before these writes) tells nothing of what
  // it holds, only that it was placed: all such slots share one name. The
  // unit's selection (0xCE1200) and the sub-slot of its piece word
  // (0xCE1400) count as these names; a texel load's piece word (0x4E1404)
  // counts without its sub-slot.
  void forgetSlotNames() {
    slotNames_.clear();
    selected_.clear();
    nextLoaded_ = 0;
  }
  std::uint32_t loadedInto(std::uint32_t slot) {
    if (!slotNames_.contains(slot) || selected_.contains(slot)) {
      slotNames_[slot] = nextLoaded_++;
      selected_.erase(slot);
    }
    return slotNames_[slot];
  }
  std::uint32_t selectedSlot(std::uint32_t slot) {
    const auto named = slotNames_.find(slot);
    if (named == slotNames_.end()) return kNotLoaded;
    selected_.insert(slot);
    return named->second;
  }
  static std::uint32_t slotOf(std::uint32_t descriptor, std::uint32_t subSlot) {
    return (descriptor & 0xFF) << 4 | (subSlot & 0xF);
  }

  // A mode as it counts, written out under its register when it differs
  // from what was last counted (kept under the counted twin's number); a
  // word the board does not read is kept, not written out.
  void countChange(std::uint32_t reg, std::uint32_t counted, std::optional<std::uint32_t> mode,
                   DlBoardWrites* out) {
    if (!mode) return;
    if (const auto held = registers_.find(counted); held == registers_.end() || held->second != *mode) {
      if (*mode != kNotRead && out != nullptr) out->emplace_back(reg, *mode);
      registers_[counted] = *mode;
    }
  }
  // Each word that counts as far as the state lets it be read (the lighting
  // and geometry modes, the blend and environment words), as countChange()
  // takes it; written out only when `out` is given.
  void countModes(DlBoardWrites* out) {
    countChange(kLightingMode, kCountedLightingMode, countedLightingMode(), out);
    countChange(kGeometryMode, kCountedGeometryMode, countedGeometryMode(), out);
    countChange(kBlend, kCountedBlend, countedBlend(), out);
    countChange(kEnvironment, kCountedEnvironment, countedEnvironment(), out);
  }
  // The texture unit's words as they can change what is drawn: the board
  // reads them while the fragment mode may apply a texture, and where
  // texture memory is written or copied into under them (`memory`). While
  // texturing is off the device module sends them again with any texture
  // notice (a hint, the environment) as it last built them: with the
  // dimension of whatever texture was on last, which an earlier run may
  // have left otherwise than the first run found it. Each word counts,
  // written out when it differs from what was last counted, once it can be
  // read again (its counted value is kept under the word's number + 1,
  // none while it is not read).
  void countTextureUnit(bool memory, DlBoardWrites* out) {
    const bool read = memory || mayApply(kTextureApplied);
    for (std::uint32_t reg = kTextureUnitFirst; reg <= kTextureUnitLast; reg += 4) {
      if (!read) {
        registers_.erase(reg + 1);
        continue;
      }
      const auto held = registers_.find(reg);
      if (held == registers_.end()) continue;
      const std::uint32_t value = held->second;
      if (const auto counted = registers_.find(reg + 1); counted == registers_.end() || counted->second != value) {
        if (out != nullptr) out->emplace_back(reg, value);
        registers_[reg + 1] = value;
      }
    }
  }
  static bool textureUnit(std::uint32_t reg) {
    return reg >= kTextureUnitFirst && reg <= kTextureUnitLast && reg % 4 == 0;
  }
  // The writes that start work on texture memory under the unit's words:
  // the mipmap draw's command, a piece word, a copy from the frame buffer.
  static bool usesTextureMemory(std::uint32_t reg) {
    return reg == kTextureDrawCommand || reg == kTexturePiece || reg == kTextureCopyStart;
  }
  // The lighting mode as it can change what is drawn: while the geometry
  // mode has lighting off, only its fog equation (bits 30-28) is read. A
  // run that turns lighting off need not send the rest, and a list's replay
  // may; none while the mode was never written.
  std::optional<std::uint32_t> countedLightingMode() const {
    const auto mode = registers_.find(kLightingMode);
    if (mode == registers_.end()) return std::nullopt;
    const auto geometry = registers_.find(kGeometryMode);
    const bool lit = geometry == registers_.end() || (geometry->second & kLightingOn) != 0;
    return lit ? mode->second : mode->second & kFogEquation;
  }
  // The geometry mode as it can change what is drawn: its texture-matrix
  // bit, and the bits that tell the texture's filters apart, matter only
  // while the fragment mode (0xE00404, also written as 0xA00404) applies a
  // texture. The device module follows a texture matrix only while
  // texturing is in use, and keeps the filters' bits of the texture it
  // programmed last, so a run may leave the bits as an earlier run's
  // matrix or texture set them, where another sends them clear. The bits
  // count unless the fragment mode is known to have texturing off; none
  // while the mode was never written.
  std::optional<std::uint32_t> countedGeometryMode() const {
    const auto mode = registers_.find(kGeometryMode);
    if (mode == registers_.end()) return std::nullopt;
    return mayApply(kTextureApplied) ? mode->second
                                     : mode->second & ~(kTextureMatrixNotIdentity | kTextureFiltersDiffer);
  }
  // The environment word as it can change what is drawn: the board reads
  // only its texture environment codes (bits 26-24 and 22-20), and those
  // only while the fragment mode applies a texture. The rest of the word is
  // the device module's own (its fog equation in bits 5-4, which the board
  // takes from the lighting mode). The module builds the codes for the
  // bound texture as it programs it, and sends the word with any texture
  // notice or fog change as last built, so a run may send the codes of a
  // texture an earlier run left where another sends those of the texture
  // bound now, or, while fog is off, the fog equation an earlier run's fog
  // left where another sends it only as its own fog comes on. The codes
  // count unless the fragment mode is known to have texturing off; none
  // while the word was never written.
  std::optional<std::uint32_t> countedEnvironment() const {
    const auto word = registers_.find(kEnvironment);
    if (word == registers_.end()) return std::nullopt;
    return mayApply(kTextureApplied) ? word->second & kEnvironmentCodes : 0;
  }
  // The blend word as it can change what is drawn: the board reads it only
  // while the fragment mode enables blending or a logic operation. While
  // both are off the device module keeps, and sends again with the mode,
  // whatever operation an earlier run left, where a list's replay may have
  // been left another; the word counts again, whole, once either is on.
  // None while the word was never written.
  std::optional<std::uint32_t> countedBlend() const {
    const auto blend = registers_.find(kBlend);
    if (blend == registers_.end()) return std::nullopt;
    return mayApply(kBlendOrLogic) ? blend->second : kNotRead;
  }
  // Whether the fragment mode may have a stage's bit set: unless the
  // value last written to it is known to have it clear.
  bool mayApply(std::uint32_t stage) const {
    const auto mode = registers_.find(kFragmentModeWritten);
    return mode == registers_.end() || (mode->second & stage) != 0;
  }
  static bool dataPort(std::uint32_t reg) { return reg >= 0xA60000 && reg < 0xA68000; }
  static bool vertex(std::uint32_t reg) {
    return (reg >= kVertex3 && reg < kVertex3 + 12) || (reg >= kVertex4 && reg < kVertex4 + 16);
  }
  // A write of a vertex's position as the vertex unit takes it, three
  // components with a w of 1 or four; true when it emits the vertex.
  bool takeVertex(std::uint32_t reg, std::uint32_t value) {
    const bool three = reg < kVertex4;
    const std::uint32_t c = (reg - (three ? kVertex3 : kVertex4)) / 4;
    position_[c] = value;
    if (three && c == 2) position_[3] = std::bit_cast<std::uint32_t>(1.0f);
    return c == (three ? 2u : 3u);
  }

  // A routed write as the registers it sets, each given to `set`: none for
  // the writes not compared; a colour as the vertex unit holds it, four
  // components whichever registers gave it (a packed colour, the array
  // paths', converted; three components with an alpha of 1); the lighting
  // mode without its space (a list lights in object space, the immediate
  // calls in eye space, with the same colours); a face's shininess as its
  // exponent, a float, whether it came as an integer or a float (a list's
  // vertex block sends the float and a base of 0 where the calls made at
  // once send a whole exponent as an integer, with its base: the lighting
  // unit takes the exponent alone); the edge flag as true or false (the
  // calls made at once send the caller's byte, a list keeps 1 for any byte
  // but 0, and the vertex unit takes any but 0 as true). Rectangle
  // read-backs draw nothing (what they deliver goes to the write-back
  // destination, or nowhere under the flush mode the kernel's save program
  // uses): their mode and the start of one are left out, and the size
  // register counts only where a frame-buffer to texture copy starts.
  template <typename Set>
  void normalise(const qlp::board::RegWrite& write, Set&& set) {
    const std::uint32_t reg = write.reg;
    if (reg == kStages || reg == kFragmentMode) registers_[kFragmentModeWritten] = write.value;
    if (reg == kLoadDescriptor) {
      loadDescriptor_ = write.value >> 8;
      return;
    }
    if (reg == kLoadPiece) {
      loadedInto(slotOf(loadDescriptor_, write.value >> 24));
      set(reg, write.value & ~kSubSlotBits);
      return;
    }
    if (reg == kUnitSlot) {
      unitDescriptor_ = write.value >> 8;
      set(reg, selectedSlot(slotOf(unitDescriptor_, write.value)));
      return;
    }
    if (reg == kTexturePiece) {
      const std::uint32_t name = selectedSlot(slotOf(unitDescriptor_, write.value >> 24));
      // The name in the sub-slot's bits and the two above the dimension's;
      // bit 15 (above the slice) for a slot selected without a load.
      set(reg, (write.value & ~(kSubSlotBits | 0xC0008000u)) | (name & 0xF) << 24 | (name >> 4 & 3) << 30 |
                   (name == kNotLoaded ? 0x8000u : 0u));
      return;
    }
    if (reg == qlp::board::reg::kWriteBackData || (reg >= 0xDC3000 && reg < 0xDC4040) ||
        reg == qlp::board::kFillerRegister || reg == kFenceDestination || reg == kFenceData ||
        reg == kReadBackMode) {
      return;
    }
    if (reg == kReadBackSize) {
      readBackSize_ = write.value;
      readBackLast_ = true;
      return;
    }
    if (reg == kCopySize) readBackLast_ = false;
    if (reg == kCopyOrReadBackStart && readBackLast_) return;
    if (reg == kTextureCopyStart) set(kReadBackSize, readBackSize_);
    if (reg == kEdgeFlag) {
      set(reg, write.value != 0 ? 1 : 0);
      return;
    }
    if (reg == kFrontMaterial + kShininessBase || reg == kBackMaterial + kShininessBase) return;
    if (reg == kFrontMaterial + kWholeExponent || reg == kBackMaterial + kWholeExponent) {
      const auto exponent = static_cast<float>(static_cast<std::int32_t>(write.value));
      set(reg - kWholeExponent + kExponent, std::bit_cast<std::uint32_t>(exponent));
      return;
    }
    if (reg == kFrontMaterial + kExponent || reg == kBackMaterial + kExponent) {
      // -0 lights as 0 does.
      set(reg, write.value == 0x80000000u ? 0 : write.value);
      return;
    }
    if (reg == kPackedRgb || reg == kPackedRgba) {
      for (std::uint32_t c = 0; c < 4; ++c) {
        const auto byte = static_cast<float>(write.value >> (24 - 8 * c) & 0xFF);
        set(kColour4 + 4 * c, std::bit_cast<std::uint32_t>(reg == kPackedRgb && c == 3 ? 1.0f : byte / 255.0f));
      }
      return;
    }
    if (reg >= kColour3 && reg < kColour3 + 12) {
      set(reg - kColour3 + kColour4, write.value);
      set(kColour4 + 12, std::bit_cast<std::uint32_t>(1.0f));
      return;
    }
    set(reg, reg == kLightingMode ? write.value & ~kEyeSpaceLighting : write.value);
  }

  static constexpr std::uint32_t kFenceDestination = 0x2D407C;
  static constexpr std::uint32_t kFenceData = 0x2D4080;
  static constexpr std::uint32_t kPackedRgb = 0xEE235C;
  static constexpr std::uint32_t kPackedRgba = 0xEE2360;
  static constexpr std::uint32_t kVertex3 = 0xCA2200;
  static constexpr std::uint32_t kVertex4 = kDlBoardVertex4;
  static constexpr std::uint32_t kNormal = 0xCA2080;
  static constexpr std::uint32_t kTexture4 = 0xCA3040;
  static constexpr std::uint32_t kColour3 = 0xCA2100;
  static constexpr std::uint32_t kColour4 = 0xCA3100;
  static constexpr std::uint32_t kLightingMode = 0xCB0010;
  static constexpr std::uint32_t kEyeSpaceLighting = 0x4000000;
  static constexpr std::uint32_t kFogEquation = 0x70000000;
  static constexpr std::uint32_t kGeometryMode = 0xCB0008;
  static constexpr std::uint32_t kLightingOn = 0x20;
  static constexpr std::uint32_t kTextureMatrixNotIdentity = 0x8000;
  static constexpr std::uint32_t kTextureFiltersDiffer = 0x402000;
  static constexpr std::uint32_t kStages = 0xE00404;
  static constexpr std::uint32_t kFragmentMode = 0xA00404;
  static constexpr std::uint32_t kTextureApplied = 1u << 28;
  static constexpr std::uint32_t kEnvironment = 0xE00408;
  static constexpr std::uint32_t kEnvironmentCodes = 0x07700000;
  static constexpr std::uint32_t kBlend = 0xD21110;
  static constexpr std::uint32_t kBlendOrLogic = 0x40;
  // Not registers: the lighting and geometry modes, the blend word and the
  // environment word as countedLightingMode(), countedGeometryMode(),
  // countedBlend() and countedEnvironment() last gave them.
  static constexpr std::uint32_t kCountedLightingMode = 0xCB0011;
  static constexpr std::uint32_t kCountedGeometryMode = 0xCB0009;
  static constexpr std::uint32_t kCountedBlend = 0xD21111;
  static constexpr std::uint32_t kCountedEnvironment = 0xE00409;
  // Not a register: the fragment mode as last written at either of its
  // addresses (the board's 0xA00404, which the 3D engine writes as
  // 0xE00404), where the runs' writes have gone so far.
  static constexpr std::uint32_t kFragmentModeWritten = 0xA00405;
  // The blend word as counted while the board does not read it (the word
  // holds 11 bits).
  static constexpr std::uint32_t kNotRead = ~0u;
  static constexpr std::uint32_t kLoadDescriptor = 0x4E1408;  // descriptor << 8 of the texels loaded next
  static constexpr std::uint32_t kLoadPiece = 0x4E1404;       // their piece word, sub-slot in bits 24-27
  static constexpr std::uint32_t kUnitSlot = 0xCE1200;        // descriptor << 8 | sub-slot the unit reads
  static constexpr std::uint32_t kSubSlotBits = 0x0F000000;
  // The name of every slot selected without a load among the writes.
  static constexpr std::uint32_t kNotLoaded = 0x10000;
  static constexpr std::uint32_t kTextureUnitFirst = 0xCE1200;
  static constexpr std::uint32_t kTextureUnitLast = 0xCE1214;
  static constexpr std::uint32_t kTextureDrawCommand = 0xCE0120;
  static constexpr std::uint32_t kTexturePiece = 0xCE1400;
  static constexpr std::uint32_t kBegin = kDlBoardBegin;
  static constexpr std::uint32_t kReadBackMode = 0xB3C000;
  static constexpr std::uint32_t kReadBackSize = 0xB3C008;  // also a frame-buffer to texture copy's size
  static constexpr std::uint32_t kCopySize = 0xB24000;
  static constexpr std::uint32_t kCopyOrReadBackStart = 0xB3CC10;  // by the size register written last
  static constexpr std::uint32_t kTextureCopyStart = 0xB3CC00;
  static constexpr std::uint32_t kEdgeFlag = 0xCA0400;
  static constexpr std::uint32_t kFrontMaterial = 0xC80C00;
  static constexpr std::uint32_t kBackMaterial = 0xC80D00;
  static constexpr std::uint32_t kShininessBase = 0x30;
  static constexpr std::uint32_t kExponent = 0x34;
  static constexpr std::uint32_t kWholeExponent = 0x38;
  static constexpr std::uint32_t kHostOpen = 0xAC1000;
  static constexpr std::uint32_t kHostData = 0xA60000;
  static constexpr std::uint32_t kFillConfig = 0xA00808;
  static constexpr std::uint32_t kMonochrome = 1u << 7;
  static constexpr std::uint32_t kOpaque = 1u << 6;
  // Not a register: a pixel a bitmap's rows set, (y << 16) | x.
  static constexpr std::uint32_t kBitmapPixel = 0xAC1001;
  static constexpr std::uint32_t kEnd = kDlBoardEnd;

  VertexRouting routing_;
  Registers registers_;  // the values the board's registers hold
  std::uint32_t position_[4] = {};                                // the vertex position as the unit holds it
  std::uint32_t readBackSize_ = 0;  // 0xB3C008 as written last
  // Texture memory's slots by name (forgetSlotNames()): the descriptors last
  // written for a load and for the unit, each slot's name, the slots
  // selected since their last load, and the next names.
  std::uint32_t loadDescriptor_ = 0;
  std::uint32_t unitDescriptor_ = 0;
  std::unordered_map<std::uint32_t, std::uint32_t> slotNames_;
  std::set<std::uint32_t> selected_;
  std::uint32_t nextLoaded_ = 0;
  bool readBackLast_ = false;       // 0xB3C008 the size register written last
  // canonical()'s working lists, kept so that their memory is reused.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> changed_;
  std::vector<std::uint32_t> pixels_;
};

// Two runs' canonical writes kept to the registers both wrote.
inline std::pair<DlBoardWrites, DlBoardWrites> dlWrittenByBoth(const DlBoardWrites& got, const DlBoardWrites& want) {
  std::set<std::uint32_t> inGot, inWant;
  for (const auto& write : got) inGot.insert(write.first);
  for (const auto& write : want) inWant.insert(write.first);
  auto both = [&](const DlBoardWrites& writes) {
    DlBoardWrites kept;
    for (const auto& write : writes) {
      if (inGot.count(write.first) != 0 && inWant.count(write.first) != 0) kept.push_back(write);
    }
    return kept;
  };
  return {both(got), both(want)};
}

// Empty when the writes are the same; else where they first differ.
inline std::string dlBoardDifference(const DlBoardWrites& got, const DlBoardWrites& want) {
  if (got == want) return {};
  std::size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
  auto show = [i](const DlBoardWrites& writes) {
    std::ostringstream out;
    out << std::hex;
    for (std::size_t j = i >= 3 ? i - 3 : 0; j < std::min(writes.size(), i + 4); ++j) {
      out << (j == i ? " [" : " ") << writes[j].first << "=" << writes[j].second << (j == i ? "]" : "");
    }
    return out.str();
  };
  std::ostringstream out;
  out << "write " << i << " of " << got.size() << " (wanted " << want.size() << "):" << show(got)
      << " | wanted:" << show(want);
  return out.str();
}

// The canonical writes of two runs the same in the registers both wrote;
// else where they first differ.
inline std::string dlBoardDifferenceInBoth(const DlBoardWrites& got, const DlBoardWrites& want) {
  const auto [kept, wanted] = dlWrittenByBoth(got, want);
  return dlBoardDifference(kept, wanted);
}

}  // namespace qltest
