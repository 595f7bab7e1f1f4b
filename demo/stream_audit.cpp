// Recording the threads' submissions through an escape observer, and
// following the board's kicks back to the blocks they came from.
#include "stream_audit.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <span>

#include "escape/ogl_cmd.h"
#include "qlp/board/machine.h"
#include "qlp/board/registers.h"
#include "qlp/board/stream.h"
#include "qlp/display.h"
#include "stress_scene.h"
#include "win32/gdi32.h"

namespace qldemo {
namespace {

namespace board = qlp::board;

constinit thread_local Sender* t_sender = nullptr;

// The registers of a vertex group's depth: of x, y, z and of x, y, z, w.
constexpr std::uint32_t kVertexDepths[] = {0xCA2208, 0xCA3208};
// What the pool writes behind a fenced packet's commands: the write-back
// destination and the fence number.
constexpr std::uint32_t kFenceRegisters[] = {0x2D407C, 0x2D4080};
// A sender's differences are listed up to this many; the rest are counted.
constexpr std::size_t kListedDifferences = 8;

std::string hex(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%08llX", static_cast<unsigned long long>(value));
  return text;
}

// The buffer a successful submission handed over: start and bytes.
bool submittedBuffer(const qlp::EscapeRecord& record, ULONG_PTR* start, DWORD* bytes) {
  if (record.code != OPENGL_CMD || record.answer != 1 || record.input.size() < sizeof(OglCmdHeader)) return false;
  OglCmdHeader header;
  std::memcpy(&header, record.input.data(), sizeof header);
  if (header.subCommand == QLCMD_SUBMIT_DMA_BUFFER && record.input.size() >= sizeof(QlSubmitDmaBufferPacket)) {
    QlSubmitDmaBufferPacket packet;
    std::memcpy(&packet, record.input.data(), sizeof packet);
    *start = packet.bufferStart;
    *bytes = packet.bufferBytes;
    return true;
  }
  if (header.subCommand == QLCMD_EXECUTE_LIST_CHUNKS && record.input.size() >= sizeof(QlListChunksPacket)) {
    QlListChunksPacket packet;
    std::memcpy(&packet, record.input.data(), sizeof packet);
    *start = packet.bufferStart;
    *bytes = packet.bufferBytes;
    return true;
  }
  return false;
}

void recordSubmission(const qlp::EscapeRecord& record) {
  Sender* sender = t_sender;
  ULONG_PTR start = 0;
  DWORD bytes = 0;
  if (sender == nullptr || !submittedBuffer(record, &start, &bytes) || bytes < 4) return;
  const auto* at = reinterpret_cast<const std::uint32_t*>(start);
  const std::optional<board::Mapping> mapping = board::machine().findMapping(at);
  if (!mapping || (mapping->region != board::Region::Ram && mapping->region != board::Region::Agp)) {
    ++sender->unfollowed;
    return;
  }
  const auto offset = static_cast<std::uint32_t>(start - reinterpret_cast<std::uintptr_t>(mapping->address));
  sender->submissions.push_back({mapping->physical + offset, std::vector<std::uint32_t>(at, at + bytes / 4)});
  const bool known = std::any_of(sender->blocks.begin(), sender->blocks.end(),
                                 [&](const SenderBlock& block) { return block.physical == mapping->physical; });
  if (!known) sender->blocks.push_back({mapping->physical, mapping->length});
}

// The bytes a fenced packet of `bytes` command bytes takes on the engine:
// the fence behind the commands, at least 64 bytes, a multiple of 32.
std::uint64_t packetBytes(std::uint64_t bytes) {
  const std::uint64_t total = std::max<std::uint64_t>(bytes + 16, 64);
  return (total + 31) / 32 * 32;
}

// One kick as the board ran it: where it read and the words it took.
struct RanKick {
  std::uint32_t start;
  std::size_t count;
  std::span<const std::uint32_t> words;
};

// The kicks of the log in the order the engine ran them, each with its
// words; kicks still waiting are left out.
std::vector<RanKick> ranKicks(const std::vector<board::LogEntry>& log, std::span<const std::uint32_t> words,
                              std::size_t waiting, std::vector<std::string>& faults) {
  std::vector<RanKick> kicks;
  std::uint32_t address = 0;
  for (const board::LogEntry& entry : log) {
    if (entry.access != board::Access::Write || entry.size != 4) continue;
    if (entry.offset == board::reg::kDmaAddress) address = entry.value;
    if (entry.offset != board::reg::kDmaControl) continue;
    // The board's reading of the two words: the page of the address word
    // plus the control word's offset; the length in its upper half.
    const std::uint32_t length = (entry.value >> 16) & ~3u;
    const std::uint32_t start = (address & ~0xFFFu) + (entry.value & 0xFFF8u);
    kicks.push_back({start, std::size_t{length / 4}, {}});
  }
  kicks.resize(kicks.size() - std::min(waiting, kicks.size()));
  std::size_t at = 0;
  for (RanKick& kick : kicks) {
    const std::size_t count = kick.count;
    if (at + count > words.size()) {
      faults.push_back("the board's log holds fewer executed words than its kicks ran");
      kicks.clear();
      return kicks;
    }
    kick.words = words.subspan(at, count);
    at += count;
  }
  if (at != words.size()) faults.push_back("the board executed words that no kick in its log accounts for");
  return kicks;
}

class Differences {
 public:
  explicit Differences(SenderAudit& audit) : audit_(audit) {}
  ~Differences() {
    if (unlisted_ != 0) audit_.differences.push_back("... and " + std::to_string(unlisted_) + " more");
  }
  void add(std::string what) {
    if (audit_.differences.size() < kListedDifferences) {
      audit_.differences.push_back(std::move(what));
    } else {
      ++unlisted_;
    }
  }

 private:
  SenderAudit& audit_;
  std::size_t unlisted_ = 0;
};

// The words behind a packet's commands: the fence and nothing but filler.
bool isFenceTrailer(std::span<const std::uint32_t> trailer) {
  const std::vector<board::RegWrite> writes = board::decode(trailer);
  if (!board::check(trailer).empty() || writes.size() != std::size(kFenceRegisters)) return false;
  for (std::size_t i = 0; i < writes.size(); ++i) {
    if (writes[i].reg != kFenceRegisters[i]) return false;
  }
  return true;
}

void auditSender(const Sender& sender, const std::vector<RanKick>& kicks, bool mayEndEarly, SenderAudit& audit) {
  Differences differences(audit);
  std::size_t k = 0;
  auto count = [&](std::uint32_t physical, std::uint64_t words) {
    for (const SenderBlock& block : sender.blocks) {
      if (physical < block.physical || physical - block.physical >= block.bytes) continue;
      auto it = std::find_if(audit.byBlock.begin(), audit.byBlock.end(),
                             [&](const SenderAudit::BlockCount& c) { return c.physical == block.physical; });
      if (it == audit.byBlock.end()) it = audit.byBlock.insert(audit.byBlock.end(), {block.physical, 0, 0});
      ++it->packets;
      it->words += words;
    }
  };
  for (std::size_t i = 0; i < sender.submissions.size(); ++i) {
    const Submission& packet = sender.submissions[i];
    audit.wordsWritten += packet.words.size();
    ++audit.packetsWritten;
    const std::string name = "packet " + std::to_string(i + 1) + " (" + std::to_string(packet.words.size()) +
                             " words at " + hex(packet.physical) + ")";
    if (k == kicks.size()) {
      if (mayEndEarly) {
        ++audit.packetsDropped;
      } else {
        differences.add(name + " never ran");
      }
      continue;
    }
    const std::uint64_t expected = packetBytes(packet.words.size() * 4);
    std::vector<std::uint32_t> ran;
    std::uint32_t at = packet.physical;
    while (ran.size() * 4 < expected && k < kicks.size() && kicks[k].start == at) {
      ran.insert(ran.end(), kicks[k].words.begin(), kicks[k].words.end());
      at += static_cast<std::uint32_t>(kicks[k].words.size() * 4);
      ++k;
    }
    if (ran.empty()) {
      differences.add(name + ": the engine ran " + hex(kicks[k].start) + " from the thread's blocks instead");
      k = kicks.size();  // what follows cannot be matched any more
      continue;
    }
    if (ran.size() * 4 != expected) {
      differences.add(name + ": ran " + std::to_string(ran.size() * 4) + " of its " + std::to_string(expected) +
                      " bytes");
      continue;
    }
    const auto mismatch = std::mismatch(packet.words.begin(), packet.words.end(), ran.begin());
    if (mismatch.first != packet.words.end()) {
      const auto word = static_cast<std::size_t>(mismatch.first - packet.words.begin());
      differences.add(name + ": word " + std::to_string(word) + " written " + hex(*mismatch.first) +
                      ", executed " + hex(*mismatch.second));
      continue;
    }
    if (!isFenceTrailer(std::span<const std::uint32_t>(ran).subspan(packet.words.size()))) {
      differences.add(name + ": the words behind its commands are not the pool's fence and filler");
      continue;
    }
    ++audit.packetsExecuted;
    audit.wordsExecuted += packet.words.size();
    count(packet.physical, packet.words.size());
  }
  if (k < kicks.size()) {
    differences.add(std::to_string(kicks.size() - k) + " kicks from the thread's blocks beyond its packets (from " +
                    hex(kicks[k].start) + ")");
  }
  if (sender.unfollowed != 0) {
    differences.add(std::to_string(sender.unfollowed) + " buffers outside the thread's DMA blocks were not followed");
  }
  std::vector<std::uint32_t> all;
  for (const Submission& packet : sender.submissions) all.insert(all.end(), packet.words.begin(), packet.words.end());
  for (const board::StreamFault& fault : board::check(all)) {
    differences.add("its own stream, word " + std::to_string(fault.word) + ": " + fault.what);
  }
}

}  // namespace

SubmissionRecorder::SubmissionRecorder() : observer_(qlp::observeEscapes(recordSubmission)) {}

SubmissionRecorder::~SubmissionRecorder() { qlp::stopObservingEscapes(observer_); }

void SubmissionRecorder::bind(Sender* sender) { t_sender = sender; }

bool StreamAudit::clean() const {
  if (!boardFaults.empty()) return false;
  return std::all_of(senders.begin(), senders.end(), [](const SenderAudit& s) { return s.differences.empty(); });
}

StreamAudit auditStreams(board::Board& hw, const std::vector<const Sender*>& senders, const AuditOptions& options) {
  StreamAudit audit;
  for (const board::StreamFault& fault : hw.streamFaults()) {
    audit.boardFaults.push_back("stream checker, word " + std::to_string(fault.word) + ": " + fault.what);
  }
  for (const std::string& fault : hw.engineFaults()) audit.boardFaults.push_back("engine: " + fault);
  if (hw.droppedEntries() != 0) {
    audit.boardFaults.push_back("the board's log overflowed (" + std::to_string(hw.droppedEntries()) +
                                " entries dropped)");
  }
  const std::vector<std::uint32_t> words = hw.executedWords();
  const std::vector<RanKick> kicks = ranKicks(hw.log(), words, hw.pendingKicks(), audit.boardFaults);
  audit.kicks = kicks.size();
  audit.words = words.size();

  // Whose block each kick read.
  std::vector<std::vector<RanKick>> bySender(senders.size());
  for (const RanKick& kick : kicks) {
    bool owned = false;
    for (std::size_t s = 0; s < senders.size() && !owned; ++s) {
      for (const SenderBlock& block : senders[s]->blocks) {
        if (kick.start >= block.physical && kick.start - block.physical < block.bytes) {
          bySender[s].push_back(kick);
          owned = true;
          break;
        }
      }
    }
    if (!owned) {
      ++audit.otherKicks;
      audit.otherWords += kick.words.size();
    }
  }
  std::map<unsigned, std::size_t> position;
  for (std::size_t s = 0; s < senders.size(); ++s) {
    SenderAudit& result = audit.senders.emplace_back();
    result.index = senders[s]->index;
    position[senders[s]->index] = s;
    const bool mayEndEarly = std::find(options.mayEndEarly.begin(), options.mayEndEarly.end(),
                                       senders[s]->index) != options.mayEndEarly.end();
    auditSender(*senders[s], bySender[s], mayEndEarly, result);
  }

  // Every vertex on the board, traced by its depth tag; every fence number
  // the engine wrote, each once and in order (the numbers start again at 1
  // only after they wrapped).
  std::uint32_t lastFence = 0;
  for (const board::RegWrite& write : hw.executedWrites()) {
    if (write.reg == kFenceRegisters[1]) {
      ++audit.fences;
      if (write.value <= lastFence && write.value != 1 && audit.boardFaults.size() < kListedDifferences) {
        audit.boardFaults.push_back("fence " + std::to_string(write.value) + " ran after fence " +
                                    std::to_string(lastFence) + ": a fence ran twice or out of order");
      }
      lastFence = write.value;
      continue;
    }
    if (std::find(std::begin(kVertexDepths), std::end(kVertexDepths), write.reg) == std::end(kVertexDepths)) {
      continue;
    }
    const std::optional<unsigned> thread = threadOfDepth(write.value);
    auto it = thread ? position.find(*thread) : position.end();
    if (it == position.end()) {
      ++audit.untracedVertices;
    } else {
      ++audit.senders[it->second].verticesTraced;
    }
  }
  return audit;
}

void printAudit(std::FILE* out, const StreamAudit& audit) {
  for (const SenderAudit& s : audit.senders) {
    std::fprintf(out,
                 "thread %u: %llu packets of %llu words written; %llu packets of %llu words executed from its DMA "
                 "blocks; %zu differences; %llu vertices traced to it\n",
                 s.index, static_cast<unsigned long long>(s.packetsWritten),
                 static_cast<unsigned long long>(s.wordsWritten), static_cast<unsigned long long>(s.packetsExecuted),
                 static_cast<unsigned long long>(s.wordsExecuted), s.differences.size(),
                 static_cast<unsigned long long>(s.verticesTraced));
    for (const SenderAudit::BlockCount& block : s.byBlock) {
      std::fprintf(out, "  block %s: %llu packets, %llu words\n", hex(block.physical).c_str(),
                   static_cast<unsigned long long>(block.packets), static_cast<unsigned long long>(block.words));
    }
    if (s.packetsDropped != 0) {
      std::fprintf(out, "  %llu packets dropped whole\n", static_cast<unsigned long long>(s.packetsDropped));
    }
    for (const std::string& difference : s.differences) std::fprintf(out, "  difference: %s\n", difference.c_str());
  }
  std::fprintf(out,
               "board: %llu kicks of %llu words executed (%llu kicks of %llu words from the kernel's own blocks), "
               "%llu fences in order; %llu vertices traced to no thread\n",
               static_cast<unsigned long long>(audit.kicks), static_cast<unsigned long long>(audit.words),
               static_cast<unsigned long long>(audit.otherKicks), static_cast<unsigned long long>(audit.otherWords),
               static_cast<unsigned long long>(audit.fences), static_cast<unsigned long long>(audit.untracedVertices));
  for (const std::string& fault : audit.boardFaults) std::fprintf(out, "  board fault: %s\n", fault.c_str());
  if (audit.boardFaults.empty()) std::fprintf(out, "  the stream checker passed every word\n");
}

}  // namespace qldemo
