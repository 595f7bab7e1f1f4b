// The engine's command-stream format: decoding and checking.
//
// A stream is a sequence of groups. A group is a header word (bits 31-27 the
// number of data words that follow, bits 26-24 zero, bits 23-0 the byte
// address of the first register) followed by its data words, which go to
// consecutive registers (address + 4 per word). A zero word is filler. A
// header with bit 25 set for register 0xEE2338 is the filler form: its data
// words are skipped.
//
// The light block (registers 0xC90000 to 0xC90FFF) has a strided form of its
// own: a header whose register lies in 0xC9xxxx with bits 15-12 non-zero
// writes registers 32 bytes apart, from the address with bits 15-12 cleared;
// those bits hold the data-word count less one. The per-light groups of the
// device module's light writers use it (0x48C98000: nine words from 0xC90000,
// the next at 0xC90020). A light-block header with bits 15-12 clear is a
// plain group.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "qlp/export.h"

namespace qlp::board {

inline constexpr std::uint32_t kFillerRegister = 0xEE2338;
inline constexpr std::uint32_t kFillerBit = 1u << 25;
inline constexpr std::uint32_t kReservedBits = 7u << 24;
inline constexpr std::uint32_t kRegisterMask = 0xFFFFFF;
inline constexpr std::uint32_t kPageSize = 4096;
inline constexpr std::uint32_t kPageTail = 0xF80;

constexpr std::uint32_t headerCount(std::uint32_t header) { return header >> 27; }
constexpr std::uint32_t headerRegister(std::uint32_t header) { return header & kRegisterMask; }
constexpr std::uint32_t makeHeader(std::uint32_t count, std::uint32_t reg) {
  return (count << 27) | (reg & kRegisterMask);
}
constexpr bool isFillerForm(std::uint32_t header) {
  return (header & kReservedBits) == kFillerBit && headerRegister(header) == kFillerRegister;
}

inline constexpr std::uint32_t kLightBlockPage = 0xC90000;
inline constexpr std::uint32_t kLightStrideBits = 0xF000;
inline constexpr std::uint32_t kLightStride = 32;
constexpr bool isLightStrided(std::uint32_t header) {
  return (headerRegister(header) & 0xFF0000) == kLightBlockPage && (header & kLightStrideBits) != 0;
}
// A header of data words to consecutive registers from its register on:
// no reserved bits, at least one data word, not of the light block.
constexpr bool isPlainHeader(std::uint32_t header) {
  return (header & kReservedBits) == 0 && headerCount(header) != 0 && (header & 0xFF0000) != kLightBlockPage;
}
// The register a group's first data word goes to, and the step from one
// data word's register to the next.
constexpr std::uint32_t groupFirstRegister(std::uint32_t header) {
  return isLightStrided(header) ? headerRegister(header) & ~kLightStrideBits : headerRegister(header);
}
constexpr std::uint32_t groupStep(std::uint32_t header) { return isLightStrided(header) ? kLightStride : 4; }

// One register write of a decoded stream.
struct RegWrite {
  std::uint32_t reg;
  std::uint32_t value;
  std::size_t word;  // index of the data word in the words fed so far
  bool operator==(const RegWrite&) const = default;
};

// One breach of the engine's rules.
struct StreamFault {
  std::size_t word;  // index of the offending word in the words fed so far
  std::string what;
};

// The engine's parser. It keeps its state across kicks, as a command FIFO
// does: a group may continue into the next kick.
class QLP_API StreamParser {
 public:
  // Feeds one kick's words. Every register write is appended to `writes`
  // (when given); faults are collected.
  void feed(std::span<const std::uint32_t> words, std::vector<RegWrite>* writes);
  // Feeds words as feed does, handing each register write to
  // `apply(reg, value, index)` as it is decoded; when apply answers false the
  // words after that write are not fed. Answers the words fed. The parser's
  // state is up to date before each call, so apply may reset it.
  template <typename Apply>
  std::size_t run(std::span<const std::uint32_t> words, Apply&& apply) {
    return run(words, apply, [](std::uint32_t, std::span<const std::uint32_t>, std::size_t) { return false; });
  }
  // As run, offering each run of a group's data words to consecutive
  // registers first to `applyRun(firstReg, values, firstIndex)`: when it
  // answers true it has taken them all (it must not reset the parser),
  // else they go to apply one by one.
  template <typename Apply, typename ApplyRun>
  std::size_t run(std::span<const std::uint32_t> words, Apply&& apply, ApplyRun&& applyRun) {
    return run(words, apply, applyRun, [](std::span<const std::uint32_t>, std::size_t, std::size_t&) {
      return std::size_t{0};
    });
  }
  // As run, offering first each whole plain group the kick holds, from its
  // header on, to `applyGroups(rest, headerIndex, last)`, `rest` the kick's
  // words from that header to its end: it answers how many words it took,
  // whole plain groups from the first on (0: none), with `last` set to the
  // place in `rest` of the last header taken (it must not reset the
  // parser). The parser passes over what was taken as pass would; a group
  // not taken goes on as run takes it.
  template <typename Apply, typename ApplyRun, typename ApplyGroups>
  std::size_t run(std::span<const std::uint32_t> words, Apply&& apply, ApplyRun&& applyRun,
                  ApplyGroups&& applyGroups) {
    std::size_t i = 0;
    while (i < words.size()) {
      if (remaining_ == 0) {
        const std::uint32_t word = words[i];
        if (isPlainHeader(word) && headerCount(word) < words.size() - i) {
          std::size_t last = 0;
          if (const std::size_t taken = applyGroups(words.subspan(i), fed_, last); taken != 0) {
            const std::uint32_t lastHeader = words[i + last];
            groupStart_ = fed_ + last;
            fed_ += taken;
            nextReg_ = (headerRegister(lastHeader) + 4 * headerCount(lastHeader)) & kRegisterMask;
            step_ = 4;
            skipping_ = false;
            i += taken;
            continue;
          }
        }
        header(words[i++]);
        continue;
      }
      // A group's data words, as many as this kick holds.
      const std::size_t take = std::min<std::size_t>(remaining_, words.size() - i);
      if (skipping_) {
        remaining_ -= static_cast<std::uint32_t>(take);
        fed_ += take;
        i += take;
        continue;
      }
      if (step_ == 4 && applyRun(nextReg_, words.subspan(i, take), fed_)) {
        remaining_ -= static_cast<std::uint32_t>(take);
        fed_ += take;
        nextReg_ = (nextReg_ + static_cast<std::uint32_t>(4 * take)) & kRegisterMask;
        i += take;
        continue;
      }
      for (std::size_t end = i + take; i < end;) {
        const std::uint32_t reg = nextReg_;
        const std::size_t index = fed_++;
        --remaining_;
        nextReg_ = (nextReg_ + step_) & kRegisterMask;
        if (!apply(reg, words[i++], index)) return i;
      }
    }
    return i;
  }
  // Feeds words as feed does without handing on any write: a group's data
  // words are passed over at once, so only the headers cost.
  void pass(std::span<const std::uint32_t> words) {
    std::size_t i = 0;
    while (i < words.size()) {
      if (remaining_ == 0) {
        header(words[i++]);
        continue;
      }
      const auto take = static_cast<std::uint32_t>(std::min<std::size_t>(remaining_, words.size() - i));
      remaining_ -= take;
      fed_ += take;
      i += take;
      if (!skipping_) nextReg_ = (nextReg_ + step_ * take) & kRegisterMask;
    }
  }
  // The engine went idle: a group still waiting for data words is a fault.
  void idle();
  // True while a group waits for more data words.
  bool midGroup() const { return remaining_ != 0; }
  const std::vector<StreamFault>& faults() const { return faults_; }
  void clearFaults() { faults_.clear(); }
  std::size_t wordsFed() const { return fed_; }
  void reset();

 private:
  // A word fed while no group waits for data: filler or a group's header.
  // A plain group's header is taken here; any other goes to unusualHeader.
  void header(std::uint32_t word) {
    const std::size_t index = fed_++;
    if (word == 0) return;  // filler
    if (isPlainHeader(word)) {
      groupStart_ = index;
      remaining_ = headerCount(word);
      nextReg_ = headerRegister(word);
      step_ = 4;
      skipping_ = false;
      return;
    }
    unusualHeader(word, index);
  }
  // A header with reserved bits, of no data words or of the light block.
  void unusualHeader(std::uint32_t word, std::size_t index);

  std::uint32_t remaining_ = 0;
  std::uint32_t nextReg_ = 0;
  std::uint32_t step_ = 4;
  bool skipping_ = false;
  std::size_t groupStart_ = 0;
  std::size_t fed_ = 0;
  std::vector<StreamFault> faults_;
};

// Decodes one complete stream into register writes (filler skipped).
QLP_API std::vector<RegWrite> decode(std::span<const std::uint32_t> words);

// Prints writes one per line as "%06X %08X\n" (register, value).
QLP_API std::string formatWrites(std::span<const RegWrite> writes);

// The stream checker: the engine's rules over every executed stream.
class QLP_API StreamChecker {
 public:
  // One kick of `words`; `utility` kicks must be a multiple of 8 bytes.
  void kick(std::span<const std::uint32_t> words, bool utility = false);
  // A kick of `words` words whose words the caller feeds to parser() itself
  // (the engine executing them): only the kick's own rule is checked here.
  void kickFedOutside(std::size_t words, bool utility);
  StreamParser& parser() { return parser_; }
  // The engine went idle with nothing more to run.
  void idle();
  bool ok() const { return faults().empty(); }
  std::vector<StreamFault> faults() const;
  // Forgets the faults found so far; the parser keeps its place.
  void clearFaults();
  // True while a group waits for data words of a later kick.
  bool midGroup() const { return parser_.midGroup(); }
  std::size_t wordsFed() const { return parser_.wordsFed(); }
  void reset();

 private:
  StreamParser parser_;
  std::vector<StreamFault> kickFaults_;
};

// Checks a whole stream at once (one kick, then idle).
QLP_API std::vector<StreamFault> check(std::span<const std::uint32_t> words);

// The page-tail rule for a device module buffer: no call starts a group at
// page offset 0xF80 or more, so what follows the last call of a page is zero
// filler. `startOffset` is the byte offset of words[0] within its page's
// buffer (a multiple of 4); `callStarts` are the word indexes at which the
// emitter's calls began (empty: every group counts as a call of its own).
QLP_API std::vector<StreamFault> checkPageTail(std::span<const std::uint32_t> words,
                                               std::uint32_t startOffset = 0,
                                               std::span<const std::size_t> callStarts = {});

}  // namespace qlp::board
