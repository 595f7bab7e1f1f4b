// The writes the board's vertex unit makes of executed writes: a packet
// word at 0xDC2000 + 4k becomes a write of the register
// ((w & 0xFFFFF) | 0x300000) x 4 that the program word w at 0xDC3000 + 4k
// names, followed by the fill-in of each set bit s of w's bits 20-27 (the
// word at 0xDC4020 + 4s to the register the word at 0xDC4000 + 4s names).
// The routing keeps the program words and fill-ins it has seen, so that the
// writes can be routed a piece at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "qlp/board/stream.h"

namespace qltest {

class VertexRouting {
 public:
  // The routed writes of `writes` from `from` on; the program words and
  // fill-ins before `from` are followed too.
  std::vector<qlp::board::RegWrite> route(const std::vector<qlp::board::RegWrite>& writes, std::size_t from = 0) {
    std::vector<qlp::board::RegWrite> out;
    for (std::size_t i = 0; i < writes.size(); ++i) {
      const qlp::board::RegWrite& w = writes[i];
      if (w.reg >= 0xDC3000 && w.reg < 0xDC4000) {
        program_[w.reg - 0xDC3000] = w.value;
      } else if (w.reg >= 0xDC4000 && w.reg < 0xDC4040) {
        fills_[(w.reg - 0xDC4000) / 4] = w.value;
      }
      if (i < from) continue;
      if (w.reg < 0xDC2000 || w.reg >= 0xDC3000) {
        out.push_back(w);
        continue;
      }
      const std::uint32_t name = program_[w.reg - 0xDC2000];
      if (name == 0) continue;
      out.push_back({target(name), w.value, 0});
      for (unsigned bit = 0; bit < 8; ++bit) {
        if ((name >> (20 + bit) & 1) != 0 && fills_[bit] != 0) {
          out.push_back({target(fills_[bit]), fills_[8 + bit], 0});
        }
      }
    }
    return out;
  }

 private:
  static std::uint32_t target(std::uint32_t name) { return ((name & 0xFFFFF) | 0x300000) << 2; }
  std::map<std::uint32_t, std::uint32_t> program_;
  std::uint32_t fills_[16] = {};
};

}  // namespace qltest
