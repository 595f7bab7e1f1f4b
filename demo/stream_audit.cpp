// Recording the threads' submissions through an escape observer, and
// following the board's kicks back to the blocks they came from.
#include "stream_audit.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <tuple>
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
    sender->submissions.push_back({0, std::vector<std::uint32_t>(at, at + bytes / 4)});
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
std::vector<RanKick> ranKicks(std::span<const board::LogEntry> log, std::span<const std::uint32_t> words,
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
    ++audit_.differenceCount;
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
}

// The thread's own words, all its packets one after the other, keep the
// engine's rules.
void checkOwnStream(const Sender& sender, SenderAudit& audit) {
  Differences differences(audit);
  std::vector<std::uint32_t> all;
  for (const Submission& packet : sender.submissions) all.insert(all.end(), packet.words.begin(), packet.words.end());
  for (const board::StreamFault& fault : board::check(all)) {
    differences.add("its own stream, word " + std::to_string(fault.word) + ": " + fault.what);
  }
}

// The command words of a packet the pool finished: what lies before its
// fence and filler (0 when it has none).
std::size_t commandWords(std::span<const std::uint32_t> packet) {
  constexpr std::size_t kLongestTrailer = 4 + 16;  // the fence, and filler to the next 64 bytes at most
  const std::size_t lowest = packet.size() > kLongestTrailer ? packet.size() - kLongestTrailer : 0;
  for (std::size_t at = packet.size() >= 4 ? packet.size() - 4 + 1 : 0; at-- > lowest;) {
    if (isFenceTrailer(packet.subspan(at))) return at;
  }
  return 0;
}

// While a window is clipped away, the kernel masks drawing in the copy it
// makes of a buffer: in the first data word of a group writing the geometry
// mode, the fragment mode or the fragment mode's direct register, the draw
// bits are cleared. Copied words are compared without those bits.
struct MaskedRegister {
  std::uint32_t reg;
  std::uint32_t drawBits;
};
constexpr MaskedRegister kMaskedRegisters[] = {{0xCB0008, 3u << 20}, {0xE00404, 1u << 28}, {0xA00404, 1u << 28}};

// The words with the masked registers' draw bits cleared.
std::vector<std::uint32_t> withoutDrawBits(std::span<const std::uint32_t> words) {
  std::vector<std::uint32_t> out(words.begin(), words.end());
  for (std::size_t at = 0; at < out.size(); at += (out[at] >> 27) + 1) {
    const std::uint32_t data = out[at] >> 27;
    if (data == 0 || at + 1 >= out.size()) continue;
    for (const MaskedRegister& masked : kMaskedRegisters) {
      if ((out[at] & 0xFFFFFFu) == masked.reg) out[at + 1] &= ~masked.drawBits;
    }
  }
  return out;
}

// A copy cut between the kernel's two blocks fills the first one: a piece
// this long or longer may be the first part of a buffer, the next kick its
// rest.
constexpr std::size_t kLeastCutWords = 0xF000 / 4;

// The buffers that went through the kernel's copy blocks, found by their
// words among the kicks from blocks no thread owns. Threads may write the
// same words (a context's set-up carries nothing of its thread), so a kick
// is not given to the first thread whose next buffer it equals: a buffer
// only one thread wrote is placed first, where its words ran; the buffers
// several threads wrote are then placed between their thread's placed
// buffers, those that must run earliest first, each on the earliest free
// kick of its words. What no buffer takes is the kernel's own program (or a
// buffer run twice, which is told apart from them).
void auditCopies(const std::vector<const Sender*>& senders, std::vector<SenderAudit>& audits,
                 const std::vector<bool>& mayEndEarly, const std::vector<RanKick>& others, StreamAudit& audit) {
  // The runs: each kick's command words (a buffer longer than a kick runs
  // in pieces, each where the last ended, joined here).
  struct Run {
    std::size_t first;  // position among the kicks
    std::vector<std::uint32_t> all;
    std::size_t commands;
    std::vector<std::uint32_t> key;  // the command words without the draw bits
    bool taken = false;
  };
  std::vector<Run> runs;
  for (std::size_t k = 0; k < others.size(); ++k) {
    Run run{k, std::vector<std::uint32_t>(others[k].words.begin(), others[k].words.end()), 0, {}};
    while (k + 1 < others.size() && commandWords(run.all) == 0 &&
           others[k + 1].start == others[k].start + others[k].words.size() * 4) {
      ++k;
      run.all.insert(run.all.end(), others[k].words.begin(), others[k].words.end());
    }
    run.commands = commandWords(run.all);
    run.key = withoutDrawBits(std::span<const std::uint32_t>(run.all).first(run.commands));
    runs.push_back(std::move(run));
  }
  // Where each key runs (one run, or a cut buffer's two runs in a row).
  struct Place {
    std::size_t run;
    std::size_t count;  // 1 or 2
  };
  std::map<std::vector<std::uint32_t>, std::vector<Place>> places;
  for (std::size_t r = 0; r < runs.size(); ++r) {
    if (runs[r].commands == 0) continue;
    places[runs[r].key].push_back({r, 1});
    if (runs[r].commands >= kLeastCutWords && r + 1 < runs.size() && runs[r + 1].commands != 0) {
      std::vector<std::uint32_t> joined = runs[r].key;
      joined.insert(joined.end(), runs[r + 1].key.begin(), runs[r + 1].key.end());
      places[std::move(joined)].push_back({r, 2});
    }
  }

  // Every copied buffer, its key, and how many buffers of all threads share it.
  struct Buffer {
    std::size_t sender;
    std::size_t packet;
    std::vector<std::uint32_t> key;
    std::optional<Place> place;
  };
  std::vector<std::vector<Buffer>> buffers(senders.size());
  std::map<std::vector<std::uint32_t>, std::size_t> writers;
  for (std::size_t s = 0; s < senders.size(); ++s) {
    if (!audits[s].copied) continue;
    const std::vector<Submission>& submissions = senders[s]->submissions;
    for (std::size_t i = 0; i < submissions.size(); ++i) {
      buffers[s].push_back({s, i, withoutDrawBits(submissions[i].words), std::nullopt});
      ++writers[buffers[s].back().key];
    }
  }
  auto free = [&](const Place& place) {
    for (std::size_t r = place.run; r < place.run + place.count; ++r) {
      if (runs[r].taken) return false;
    }
    return true;
  };
  auto take = [&](Buffer& buffer, const Place& place) {
    buffer.place = place;
    for (std::size_t r = place.run; r < place.run + place.count; ++r) runs[r].taken = true;
  };
  // 1. Buffers only one thread wrote, in each thread's order.
  for (std::vector<Buffer>& list : buffers) {
    std::size_t after = 0;  // the first run the next buffer may take
    for (Buffer& buffer : list) {
      if (writers[buffer.key] != 1) continue;
      const auto found = places.find(buffer.key);
      if (found == places.end()) continue;
      for (const Place& place : found->second) {
        if (place.run >= after && free(place)) {
          take(buffer, place);
          after = place.run + place.count;
          break;
        }
      }
    }
  }
  // 2. The others, each between its thread's placed neighbours, those with
  // the earliest bound first.
  struct Demand {
    std::size_t before;  // the run it must come before
    std::size_t sender;
    std::size_t index;
  };
  std::vector<Demand> demands;
  for (std::size_t s = 0; s < buffers.size(); ++s) {
    std::size_t before = runs.size();
    for (std::size_t i = buffers[s].size(); i-- > 0;) {
      if (buffers[s][i].place) {
        before = buffers[s][i].place->run;
      } else {
        demands.push_back({before, s, i});
      }
    }
  }
  std::sort(demands.begin(), demands.end(), [](const Demand& a, const Demand& b) {
    return std::tie(a.before, a.sender, a.index) < std::tie(b.before, b.sender, b.index);
  });
  for (const Demand& demand : demands) {
    std::vector<Buffer>& list = buffers[demand.sender];
    std::size_t after = 0;
    for (std::size_t i = demand.index; i-- > 0;) {
      if (list[i].place) {
        after = list[i].place->run + list[i].place->count;
        break;
      }
    }
    const auto found = places.find(list[demand.index].key);
    if (found == places.end()) continue;
    for (const Place& place : found->second) {
      if (place.run >= after && place.run + place.count <= demand.before && free(place)) {
        take(list[demand.index], place);
        break;
      }
    }
  }
  // The account: buffers placed in order ran; the rest did not.
  for (std::size_t s = 0; s < buffers.size(); ++s) {
    if (!audits[s].copied) continue;
    SenderAudit& result = audits[s];
    Differences differences(result);
    const std::vector<Submission>& submissions = senders[s]->submissions;
    std::size_t lastPlaced = buffers[s].size();
    for (std::size_t i = buffers[s].size(); i-- > 0;) {
      if (buffers[s][i].place) {
        lastPlaced = i;
        break;
      }
    }
    for (const Buffer& buffer : buffers[s]) {
      if (buffer.place) {
        ++result.packetsExecuted;
        result.wordsExecuted += submissions[buffer.packet].words.size();
      } else if (mayEndEarly[s] && (lastPlaced == buffers[s].size() || buffer.packet > lastPlaced)) {
        ++result.packetsDropped;
      } else {
        differences.add("copied packet " + std::to_string(buffer.packet + 1) + " (" +
                        std::to_string(submissions[buffer.packet].words.size()) + " words) never ran whole");
      }
    }
  }
  // Runs no buffer took: the kernel's own programs, or a buffer run twice.
  std::map<std::vector<std::uint32_t>, std::size_t> writer;
  for (const std::vector<Buffer>& list : buffers) {
    for (const Buffer& buffer : list) writer.emplace(buffer.key, buffer.sender);
  }
  for (const Run& run : runs) {
    if (run.taken) continue;
    if (run.commands != 0) {
      if (const auto twice = writer.find(run.key); twice != writer.end()) {
        Differences(audits[twice->second]).add("a copied buffer of " + std::to_string(run.commands) + " words ran twice");
      }
    }
    ++audit.otherKicks;
    audit.otherWords += run.all.size();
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
  const auto step = [&](const std::string& what) {
    if (options.step) options.step(what);
  };
  StreamAudit audit;
  step("reading the board's log");
  for (const board::StreamFault& fault : hw.streamFaults()) {
    audit.boardFaults.push_back("stream checker, word " + std::to_string(fault.word) + ": " + fault.what);
  }
  for (const std::string& fault : hw.engineFaults()) audit.boardFaults.push_back("engine: " + fault);
  if (hw.droppedEntries() != 0) {
    audit.boardFaults.push_back("the board's log overflowed (" + std::to_string(hw.droppedEntries()) +
                                " entries dropped)");
  }
  // Read in place: the log of a long run is large.
  hw.readLog([&](const board::Board::LogView& kept) {
    const std::vector<RanKick> kicks = ranKicks(kept.log, kept.words, hw.pendingKicks(), audit.boardFaults);
    audit.kicks = kicks.size();
    audit.words = kept.words.size();

    // Whose block each kick read.
    step("finding whose block each of " + std::to_string(kicks.size()) + " kicks read");
    std::vector<std::vector<RanKick>> bySender(senders.size());
    std::vector<RanKick> others;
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
      if (!owned) others.push_back(kick);
    }
    std::map<unsigned, std::size_t> position;
    std::vector<bool> mayEndEarly;
    for (std::size_t s = 0; s < senders.size(); ++s) {
      step("thread " + std::to_string(s + 1) + " of " + std::to_string(senders.size()) + ": its packets");
      SenderAudit& result = audit.senders.emplace_back();
      result.index = senders[s]->index;
      position[senders[s]->index] = s;
      mayEndEarly.push_back(std::find(options.mayEndEarly.begin(), options.mayEndEarly.end(), senders[s]->index) !=
                            options.mayEndEarly.end());
      const auto& submissions = senders[s]->submissions;
      result.copied = std::any_of(submissions.begin(), submissions.end(),
                                  [](const Submission& packet) { return packet.physical == 0; });
      if (result.copied) {
        result.packetsWritten = submissions.size();
        for (const Submission& packet : submissions) result.wordsWritten += packet.words.size();
        if (!senders[s]->blocks.empty()) Differences(result).add("buffers both in its own blocks and copied");
      } else {
        auditSender(*senders[s], bySender[s], mayEndEarly[s], result);
      }
      checkOwnStream(*senders[s], result);
    }
    step("matching the copied buffers with " + std::to_string(others.size()) + " kicks from the kernel's blocks");
    auditCopies(senders, audit.senders, mayEndEarly, others, audit);
    step("tracing every vertex and fence");

    // Every vertex on the board, traced by its depth tag; every fence number
    // the engine wrote, each once and in order (the numbers start again at 1
    // only after they wrapped).
    std::uint32_t lastFence = 0;
    for (const board::RegWrite& write : kept.writes) {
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
  });
  return audit;
}

void printAudit(std::FILE* out, const StreamAudit& audit) {
  for (const SenderAudit& s : audit.senders) {
    std::fprintf(out,
                 "thread %u: %llu packets of %llu words written; %llu packets of %llu words executed from %s; %llu "
                 "differences; %llu vertices traced to it\n",
                 s.index, static_cast<unsigned long long>(s.packetsWritten),
                 static_cast<unsigned long long>(s.wordsWritten), static_cast<unsigned long long>(s.packetsExecuted),
                 static_cast<unsigned long long>(s.wordsExecuted),
                 s.copied ? "the kernel's copy blocks" : "its DMA blocks",
                 static_cast<unsigned long long>(s.differenceCount),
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
