// Decoding and checking of engine command streams.
#include "qlp/board/stream.h"

#include <algorithm>
#include <cstdio>

namespace qlp::board {
namespace {
std::string hex8(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", value);
  return text;
}
}  // namespace

// Assigning a fresh parser puts back every member at once: recorded faults go, and so does a group
// still waiting for data words.
void StreamParser::reset() { *this = StreamParser{}; }

// Decoded writes are appended, so what the caller's vector already holds stays. A null `writes`
// takes the path that collects none.
void StreamParser::feed(std::span<const std::uint32_t> words, std::vector<RegWrite>* writes) {
  if (writes == nullptr) {
    pass(words);
    return;
  }
  run(words, [writes](std::uint32_t reg, std::uint32_t value, std::size_t index) {
    writes->push_back({reg, value, index});
    return true;
  });
}

// The group's state is set before the checks, so a faulty header still announces its data words.
// At most one fault is recorded per header, and reserved bits in the filler form are no fault.
void StreamParser::unusualHeader(std::uint32_t word, std::size_t index) {
  std::uint32_t count = headerCount(word);
  groupStart_ = index;
  remaining_ = count;
  nextReg_ = groupFirstRegister(word);
  step_ = groupStep(word);
  skipping_ = (word & kReservedBits) != 0;
  if (skipping_ && !isFillerForm(word)) {
    faults_.push_back({index, "header " + hex8(word) + " has bits 26-24 set"});
  } else if (!skipping_ && count == 0) {
    faults_.push_back({index, "header " + hex8(word) + " announces no data words"});
  } else if (!skipping_ && isLightStrided(word) && ((word & kLightStrideBits) >> 12) + 1 != count) {
    // The stride field holds the register count less one: a field of 2 names 3 registers, so the
    // header must announce 3 data words.
    faults_.push_back({index, "light-block header " + hex8(word) + " names " +
                                  std::to_string(((word & kLightStrideBits) >> 12) + 1) + " registers for " +
                                  std::to_string(count) + " data words"});
  }
}

// The fault is placed at the group's header, not where the words ran out. Clearing the count keeps
// a second call from reporting the same group again.
void StreamParser::idle() {
  if (remaining_ != 0) {
    faults_.push_back({groupStart_, "group at word " + std::to_string(groupStart_) + " lacks " +
                                        std::to_string(remaining_) + " data words when the engine goes idle"});
    remaining_ = 0;
  }
}

std::vector<RegWrite> decode(std::span<const std::uint32_t> words) {
  StreamParser parser;
  std::vector<RegWrite> writes;
  parser.feed(words, &writes);
  return writes;
}

std::string formatWrites(std::span<const RegWrite> writes) {
  std::string text;
  char line[32];
  for (const RegWrite& write : writes) {
    // The widths are minimums; even an eight-digit register makes 18 characters and the
    // terminator, within the buffer.
    std::snprintf(line, sizeof line, "%06X %08X\n", write.reg, write.value);
    text += line;
  }
  return text;
}

void StreamChecker::kick(std::span<const std::uint32_t> words, bool utility) {
  // Checked before feeding, while the parser's word count is still the index of this kick's first
  // word.
  kickFedOutside(words.size(), utility);
  parser_.feed(words, nullptr);
}

void StreamChecker::kickFedOutside(std::size_t words, bool utility) {
  // Only an odd number of words fails: 3 words are 12 bytes, 4 over a multiple of 8.
  if (utility && (words * 4) % 8 != 0) {
    kickFaults_.push_back({parser_.wordsFed(), "utility kick of " + std::to_string(words * 4) +
                                                   " bytes is not a multiple of 8"});
  }
}

void StreamChecker::idle() { parser_.idle(); }

std::vector<StreamFault> StreamChecker::faults() const {
  std::vector<StreamFault> all = kickFaults_;
  all.insert(all.end(), parser_.faults().begin(), parser_.faults().end());
  // The sort is stable, so at the same word a kick's fault stays ahead of the parser's.
  std::stable_sort(all.begin(), all.end(),
                   [](const StreamFault& a, const StreamFault& b) { return a.word < b.word; });
  return all;
}

void StreamChecker::clearFaults() {
  parser_.clearFaults();
  kickFaults_.clear();
}

void StreamChecker::reset() {
  parser_.reset();
  kickFaults_.clear();
}

std::vector<StreamFault> check(std::span<const std::uint32_t> words) {
  StreamChecker checker;
  checker.kick(words);
  // Without this a group cut short by the end of `words` would go unreported.
  checker.idle();
  return checker.faults();
}

// With `callStarts` empty every group header is checked, otherwise only those whose word index is
// listed.
std::vector<StreamFault> checkPageTail(std::span<const std::uint32_t> words, std::uint32_t startOffset,
                                       std::span<const std::size_t> callStarts) {
  std::vector<StreamFault> faults;
  std::size_t i = 0;
  while (i < words.size()) {
    std::uint32_t word = words[i];
    if (word == 0) {
      ++i;
      continue;
    }
    bool callStart = callStarts.empty() || std::find(callStarts.begin(), callStarts.end(), i) != callStarts.end();
    std::uint32_t offset = static_cast<std::uint32_t>((startOffset + 4 * i) % kPageSize);
    if (callStart && offset >= kPageTail) {
      char text[96];
      std::snprintf(text, sizeof text, "group %08X starts at page offset 0x%03X, in the page tail", word,
                    static_cast<unsigned>(offset));
      faults.push_back({i, text});
    }
    // Steps over the header and its data: a header at 0 with 3 data words leads to index 4. A
    // count running past the end just ends the loop.
    i += 1 + headerCount(word);
  }
  return faults;
}

}  // namespace qlp::board
