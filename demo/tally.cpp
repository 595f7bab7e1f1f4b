// Counting escapes through an observer and groups from the board's stream.
#include "tally.h"

#include <cstring>
#include <vector>

#include "display/board_record.h"
#include "escape/ogl_cmd.h"
#include "escape/private_escape_codes.h"
#include "qlp/board/frame_buffer.h"
#include "qlp/board/machine.h"
#include "qlp/board/stream.h"
#include "qlp/display.h"
#include "win32/gdi32.h"

namespace qldemo {
namespace {

// The registers a vertex group writes: x, y, z, or x, y, z, w.
constexpr std::uint32_t kVertexXyz = 0xCA2200;
constexpr std::uint32_t kVertexXyzw = 0xCA3200;
// The register a normal group writes: x, y, z.
constexpr std::uint32_t kNormal = 0xCA2080;

// The GL state's register groups by the first register they write.
enum class StateKind { Fragment, Raster, Lighting };
// Both ends are inclusive. The ranges in the table do not overlap, so their order has no effect on
// the result; a new range must keep to that, because countState stops at the first match.
struct StateRange {
  std::uint32_t first;
  std::uint32_t last;
  StateKind kind;
};
constexpr StateRange kStateRanges[] = {
    {0xD21100, 0xD211FF, StateKind::Fragment},  // alpha test, blending, depth and stencil, fog colour
    {0xE00404, 0xE00408, StateKind::Fragment},  // the fragment enables and the fog mode
    {0xC80E18, 0xC80E28, StateKind::Fragment},  // the fog coefficients
    {0xE0040C, 0xE0040C, StateKind::Raster},    // the raster control
    {0xE00120, 0xE00120, StateKind::Raster},    // the line stipple's restart
    {0xD01100, 0xD012FF, StateKind::Raster},    // the polygon and line stipples
    {0xCC0400, 0xCC04FF, StateKind::Raster},    // point sizes and line widths
    {0xC80F4C, 0xC80F8C, StateKind::Raster},    // polygon offset
    {0xC90000, 0xC90FFF, StateKind::Lighting},  // the light block
    {0xCB0010, 0xCB0010, StateKind::Lighting},  // the lighting mode
    {0xC80E00, 0xC80E14, StateKind::Lighting},  // the viewer and the light model's ambient colour
    {0xC8077C, 0xC8077C, StateKind::Lighting},  // the normals' rescale factor
};

// Counts one group under the kind its first register falls in. Only that register is looked at, so
// a group that starts outside a range and runs into it is not counted there. A register in no
// range changes nothing.
void countState(Counts& into, std::uint32_t reg) {
  for (const StateRange& range : kStateRanges) {
    if (reg < range.first || reg > range.last) continue;
    switch (range.kind) {
      case StateKind::Fragment:
        ++into.fragmentGroups;
        break;
      case StateKind::Raster:
        ++into.rasterGroups;
        break;
      case StateKind::Lighting:
        ++into.lightingGroups;
        break;
    }
    return;
  }
}

// Gives the key under which EscapeTally counts a record. Commands carried by OPENGL_CMD are told
// apart by their sub-command, other escapes by their code.
std::string escapeName(const qlp::EscapeRecord& record) {
  if (record.code == OPENGL_CMD && record.input.size() >= sizeof(OglCmdHeader)) {
    OglCmdHeader header;
    // The header is copied out because raw input bytes carry no promise of alignment for the
    // struct.
    std::memcpy(&header, record.input.data(), sizeof header);
    if (const QlOglCmdRow* row = qlOglCmdRow(header.subCommand)) return row->name;
    return "OPENGL_CMD " + std::to_string(header.subCommand);
  }
  struct Named {
    int code;
    const char* name;
  };
  static constexpr Named kEscapes[] = {
      {QUERYESCSUPPORT, "QUERYESCSUPPORT"},
      {OPENGL_GETINFO, "OPENGL_GETINFO"},
      {QLESC_READ_REGISTER, "QLESC_READ_REGISTER"},
      {QLESC_WRITE_REGISTER, "QLESC_WRITE_REGISTER"},
      {QLESC_LOAD_COLOR_TABLE, "QLESC_LOAD_COLOR_TABLE"},
      {QLESC_RESET_COLOR_TABLE, "QLESC_RESET_COLOR_TABLE"},
      {QLESC_SET_NO_CLIP, "QLESC_SET_NO_CLIP"},
      {static_cast<int>(QLESC_RELOAD_OPENGL), "QLESC_RELOAD_OPENGL"},
  };
  for (const Named& escape : kEscapes) {
    if (escape.code == record.code) return escape.name;
  }
  // An OPENGL_CMD record too short for its header also ends here, since the table has no entry for
  // that code.
  return "escape " + std::to_string(record.code);
}

// The command buffer a packet hands to the kernel: its bytes, or 0.
std::uint64_t submittedBytes(const qlp::EscapeRecord& record) {
  // Only a record answered with 1 counts as a submission, so a refused packet adds no words.
  if (record.code != OPENGL_CMD || record.answer != 1) return 0;
  OglCmdHeader header;
  if (record.input.size() < sizeof header) return 0;
  std::memcpy(&header, record.input.data(), sizeof header);
  // The size is checked against the whole packet before the copy. A truncated packet falls through
  // to the final 0 and is not counted as a buffer.
  if (header.subCommand == QLCMD_SUBMIT_DMA_BUFFER && record.input.size() >= sizeof(QlSubmitDmaBufferPacket)) {
    QlSubmitDmaBufferPacket packet;
    std::memcpy(&packet, record.input.data(), sizeof packet);
    return packet.bufferBytes;
  }
  if (header.subCommand == QLCMD_EXECUTE_LIST_CHUNKS && record.input.size() >= sizeof(QlListChunksPacket)) {
    QlListChunksPacket packet;
    std::memcpy(&packet, record.input.data(), sizeof packet);
    return packet.bufferBytes;
  }
  return 0;
}

}  // namespace

// Adds the totals field by field. A name or family missing from this side's maps is created at
// zero by the subscript before the addition. The glCallsCounted flag is not merged: the target
// keeps its own.
Counts& Counts::operator+=(const Counts& other) {
  glCalls += other.glCalls;
  commandWords += other.commandWords;
  dmaBuffers += other.dmaBuffers;
  executedWords += other.executedWords;
  executedVertices += other.executedVertices;
  bitmapWords += other.bitmapWords;
  blockTransfers += other.blockTransfers;
  executedNormals += other.executedNormals;
  fragmentGroups += other.fragmentGroups;
  rasterGroups += other.rasterGroups;
  lightingGroups += other.lightingGroups;
  primitivesDrawn += other.primitivesDrawn;
  pixelsWritten += other.pixelsWritten;
  for (const auto& [name, count] : other.escapes) escapes[name] += count;
  for (const auto& [family, count] : other.groups) groups[family] += count;
  return *this;
}

// The GL call total appears only when glCallsCounted is set, so a run that did not count calls
// does not show a misleading zero.
void printCounts(std::FILE* out, const std::string& label, const Counts& counts) {
  std::fprintf(out, "%s: ", label.c_str());
  if (counts.glCallsCounted) std::fprintf(out, "%llu gl calls, ", static_cast<unsigned long long>(counts.glCalls));
  std::fprintf(out, "%llu command words written, %llu DMA buffers submitted\n",
               static_cast<unsigned long long>(counts.commandWords), static_cast<unsigned long long>(counts.dmaBuffers));
  std::fprintf(out, "  escapes:");
  if (counts.escapes.empty()) std::fprintf(out, " none");
  for (const auto& [name, count] : counts.escapes) {
    std::fprintf(out, " %s %llu", name.c_str(), static_cast<unsigned long long>(count));
  }
  std::fprintf(out, "\n  register groups executed (%llu words, %llu vertices, %llu normals):",
               static_cast<unsigned long long>(counts.executedWords),
               static_cast<unsigned long long>(counts.executedVertices),
               static_cast<unsigned long long>(counts.executedNormals));
  if (counts.groups.empty()) std::fprintf(out, " none");
  for (const auto& [family, count] : counts.groups) {
    // The family is the register's top byte, so 0xCA prints as CAxxxx.
    std::fprintf(out, " %02Xxxxx %llu", family, static_cast<unsigned long long>(count));
  }
  std::fprintf(out, "\n  state groups executed: fragment %llu, raster %llu, lighting %llu\n",
               static_cast<unsigned long long>(counts.fragmentGroups),
               static_cast<unsigned long long>(counts.rasterGroups),
               static_cast<unsigned long long>(counts.lightingGroups));
  std::fprintf(out, "  drawn by the board: %llu primitives, %llu pixels written\n",
               static_cast<unsigned long long>(counts.primitivesDrawn),
               static_cast<unsigned long long>(counts.pixelsWritten));
  std::fprintf(out, "  pixel operations: %llu bitmap words, %llu block transfers\n",
               static_cast<unsigned long long>(counts.bitmapWords),
               static_cast<unsigned long long>(counts.blockTransfers));
}

// The callback captures this, so the tally must stay at its address until the destructor
// unregisters it. The name and size are worked out before the lock is taken, which keeps the
// locked part down to the updates.
EscapeTally::EscapeTally() {
  observer_ = qlp::observeEscapes([this](const qlp::EscapeRecord& record) {
    const std::string name = escapeName(record);
    const std::uint64_t bytes = submittedBytes(record);
    std::lock_guard lock(mutex_);
    ++pending_.escapes[name];
    // A size of zero means the escape submitted nothing: it is still counted by name, but not as a
    // buffer.
    if (bytes != 0) {
      ++pending_.dmaBuffers;
      // Sizes come in bytes and command words are 32 bits wide, so 4096 bytes add 1024 words.
      pending_.commandWords += bytes / 4;
    }
  });
}

EscapeTally::~EscapeTally() { qlp::stopObservingEscapes(observer_); }

// Adding and resetting happen under one lock, so an escape arriving meanwhile lands in the next
// take instead of being lost or counted twice. The lock does not cover the caller's own counts.
void EscapeTally::take(Counts& into) {
  std::lock_guard lock(mutex_);
  into += pending_;
  pending_ = Counts{};
}

// Drains the log and drawing counters of board 0 into the counts, then walks the words as groups:
// a header followed by its data. The position within a group lives in members, so a group cut off
// at the end of one take is continued by the next. Use one tally for the whole stream and take in
// order. Without a running machine or a board, nothing changes.
void BoardTally::take(Counts& into, std::FILE* trace, const std::string& label) {
  namespace board = qlp::board;
  board::Machine* machine = board::runningMachine();
  if (machine == nullptr || machine->boardCount() == 0) return;
  board::Board& hw = machine->board(0);
  // Held as a separate vector, because the log is cleared before the words are walked. The trace
  // text also has to be fetched before that.
  const std::vector<std::uint32_t> words = hw.executedWords();
  if (trace != nullptr) {
    std::fprintf(trace, "# %s\n%s", label.c_str(), hw.executedText().c_str());
  }
  hw.clearLog();
  const board::DrawingCounters drawn = hw.drawingCounters();
  hw.clearDrawingCounters();
  into.primitivesDrawn += drawn.primitivesDrawn;
  into.pixelsWritten += drawn.pixelsWritten;
  into.executedWords += words.size();
  for (const std::uint32_t word : words) {
    // Data comes first in the loop, because a data word may look like a header or be zero. After a
    // header with count 3, the next three words are consumed here and the fourth is read as a
    // header.
    if (remaining_ != 0) {
      --remaining_;
      // The data port draws bitmap words while the draw configuration
      // says so (as the board reads it).
      if (next_ == board::reg::kDrawConfig) bitmapPort_ = (word & board::reg::kBitmapData) != 0;
      // The comparison adds 1 or 0. The same port register counts only while the last draw
      // configuration seen had the bitmap bit, so that flag has to outlive the group that set it.
      into.bitmapWords += next_ == board::reg::kPortRight && bitmapPort_;
      next_ += step_;
      continue;
    }
    if (word == 0) continue;  // filler
    remaining_ = board::headerCount(word);
    if (board::isFillerForm(word)) continue;
    const std::uint32_t reg = board::groupFirstRegister(word);
    // A group counts once however many words it carries, under the top byte of its first register:
    // 0xCA2200 goes to 0xCA.
    ++into.groups[reg >> 16];
    // A vertex or normal is recognised only when the group starts exactly at its register.
    into.executedVertices += reg == kVertexXyz || reg == kVertexXyzw;
    into.executedNormals += reg == kNormal;
    into.blockTransfers += reg == board::reg::kRectCopyStart;
    // Sets where the first data word goes; each later one moves on by the step taken from the
    // header.
    next_ = reg;
    step_ = board::groupStep(word);
    countState(into, reg);
  }
}

}  // namespace qldemo
