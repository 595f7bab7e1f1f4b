// The escape dispatcher: the answers to every kind of escape, the busy
// rules, the sizes of the shared table, the sub-commands served here with
// their client memory, and the private escapes.
#include <sys/mman.h>

#include <functional>

#include "kx_fixture.h"
#include "qlp/board/frame_buffer.h"

namespace qltest {
namespace {

constexpr Mode k1024x768x8{1024, 768, 8, 75};
constexpr Mode k1024x768x32{1024, 768, 32, 75};
constexpr ULONG kBusy = static_cast<ULONG>(QLESC_BUSY);
// A fill that is not zero, so that a handler writing zeros into an output it should leave alone is
// noticed.
constexpr std::byte kUntouched{0xAA};

// A braced list of numbers picks this overload, since a template parameter cannot be deduced from
// one. The words keep the machine's byte order, so bytesOf({0x400000, 1}) is an 8-byte input.
std::vector<std::byte> bytesOf(std::initializer_list<std::uint32_t> words) {
  std::vector<std::byte> out(words.size() * 4);
  std::memcpy(out.data(), std::data(words), out.size());
  return out;
}

// The packet goes over whole, so the input length the dispatcher sees is exactly sizeof packet.
template <typename Packet>
std::vector<std::byte> bytesOf(const Packet& packet) {
  std::vector<std::byte> out(sizeof packet);
  std::memcpy(out.data(), &packet, sizeof packet);
  return out;
}

class EscapeTest : public KxDriverTest {
 protected:
  void SetUp() override {
    KxDriverTest::SetUp();
    pdev_ = openBound(k1024x768x32);
    ASSERT_NE(pdev_, nullptr);
  }

  // Empty vectors are passed as a null pointer with length 0, which is how the cases without input
  // or output are made. The caller keeps the output vector and can check which bytes were written;
  // without a PDEV of its own the call uses the fixture's.
  ULONG send(ULONG code, const std::vector<std::byte>& in, std::vector<std::byte>& out, DHPDEV pdev = nullptr) {
    return escapeWith(pdev != nullptr ? pdev : pdev_, code, in.empty() ? nullptr : in.data(),
                      static_cast<ULONG>(in.size()), out.empty() ? nullptr : out.data(),
                      static_cast<ULONG>(out.size()));
  }
  // For tests that need the answer alone: the output has the asked size and is dropped afterwards.
  ULONG send(ULONG code, const std::vector<std::byte>& in, std::size_t outSize = 0) {
    std::vector<std::byte> out(outSize, kUntouched);
    return send(code, in, out);
  }

  BoardInfo& info() { return infoOf(pdev_); }

  DHPDEV pdev_ = nullptr;
};

TEST_F(EscapeTest, EveryEscapeGetsItsAnswer) {
  QlHeaderOnlyPacket nop = packetOf<QLCMD_NOP>();
  struct Case {
    const char* what;
    ULONG code;
    std::vector<std::byte> in;
    std::size_t outSize;
    ULONG answer;
  };
  // A bare header without the rest of a packet, enough for sub-commands that are refused by their
  // number.
  const auto header = [](DWORD subCommand) {
    OglCmdHeader h{subCommand, 0, 0, 0, 0};
    return bytesOf(h);
  };
  std::vector<std::byte> shortHeader = header(QLCMD_NOP);
  shortHeader.pop_back();
  // Most rows sit on a limit or one step beyond it. Register reads take multiples of 4 up to
  // 0xFFFFFC, and writes start at 0x400000, so 0x3FFFFC is refused although it is aligned. Driver
  // information needs 532 bytes of output, so 531 fail. The colour table needs three ramps of 256
  // 16-bit words, 1536 bytes, so 1535 fail.
  const Case cases[] = {
      {"support query, 2-byte input", QUERYESCSUPPORT, {std::byte{0}, std::byte{0x11}}, 0, 1},
      {"support of OPENGL_CMD", QUERYESCSUPPORT, bytesOf({4352}), 0, 1},
      {"support of OPENGL_GETINFO", QUERYESCSUPPORT, bytesOf({4353}), 0, 1},
      {"support of 17001", QUERYESCSUPPORT, bytesOf({17001}), 0, 1},
      {"support of 17005", QUERYESCSUPPORT, bytesOf({17005}), 0, 1},
      {"support of 17006", QUERYESCSUPPORT, bytesOf({17006}), 0, 0},
      {"support of the support query", QUERYESCSUPPORT, bytesOf({8}), 0, 0},
      {"support of 17010, the display driver's", QUERYESCSUPPORT, bytesOf({17010}), 0, 1},
      {"driver information", OPENGL_GETINFO, bytesOf({0}), 532, 1},
      {"driver information, 531 bytes out", OPENGL_GETINFO, bytesOf({0}), 531, 0},
      {"driver information, query 1", OPENGL_GETINFO, bytesOf({1}), 532, 0},
      {"driver information, short query", OPENGL_GETINFO, {std::byte{0}}, 532, 0},
      {"sub-command 18", OPENGL_CMD, header(18), 64, 0},
      {"sub-command 26", OPENGL_CMD, header(26), 64, 0},
      {"sub-command 44", OPENGL_CMD, header(44), 64, 0},
      {"sub-command 55", OPENGL_CMD, header(55), 64, 0},
      {"sub-command 56", OPENGL_CMD, header(56), 64, 0},
      {"header one byte short", OPENGL_CMD, shortHeader, 0, 0},
      {"no input", OPENGL_CMD, {}, 0, 0},
      {"NOP", OPENGL_CMD, bytesOf(nop), 0, 1},
      {"register read", 17001, bytesOf({0x641C2C}), 4, 1},
      {"register read, last register", 17001, bytesOf({0xFFFFFC}), 4, 1},
      {"register read, past the last", 17001, bytesOf({0xFFFFFD}), 4, 0},
      {"register read, unaligned", 17001, bytesOf({0x641C2E}), 4, 0},
      {"register read, beyond the file", 17001, bytesOf({0x1000000}), 4, 0},
      {"register read, 3-byte output", 17001, bytesOf({0x641C2C}), 3, 0},
      {"register write below the aperture", 17002, bytesOf({0x3FFFFC, 1}), 0, 0},
      {"register write, first of the aperture", 17002, bytesOf({0x400000, 1}), 0, 1},
      {"register write, unaligned", 17002, bytesOf({0x400002, 1}), 0, 0},
      {"register write, past the last", 17002, bytesOf({0xFFFFFD, 1}), 0, 0},
      {"register write without a value", 17002, bytesOf({0x400000}), 0, 0},
      {"no-clip flag", 17005, {std::byte{1}}, 0, 1},
      {"no-clip flag without input", 17005, {}, 0, 0},
      {"colour table at 32 bpp, short ramps", 17003, std::vector<std::byte>(1535), 0, 0},
      {"unknown escape", 4242, bytesOf({0}), 4, 0},
  };
  // The cases share one PDEV and run in order, so what an accepted one changes, such as the
  // no-clip flag, is still in place for the later ones.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(send(c.code, c.in, c.outSize), c.answer);
  }
}

TEST_F(EscapeTest, BusyEngineAndModeChangesMakeTheCallerRepeat) {
  const std::vector<std::byte> nop = bytesOf(packetOf<QLCMD_NOP>());
  // The engine's DMA cannot take work: every escape is busy, none acts.
  hw().poke(0xA41000, 0x1);
  EXPECT_EQ(send(QUERYESCSUPPORT, bytesOf({4352})), kBusy);
  EXPECT_EQ(send(OPENGL_CMD, nop), kBusy);
  EXPECT_EQ(send(OPENGL_GETINFO, bytesOf({0}), 532), kBusy);
  EXPECT_EQ(send(17005, {std::byte{1}}), kBusy);
  // The refused escape carried a 1, so a flag still at 0 shows that the busy answer comes before
  // the escape acts.
  EXPECT_EQ(info().noClip, 0);
  hw().poke(0xA41000, 0);

  // A mode change under way (two PDEVs with the 2D module): OPENGL_CMD only.
  info().pdevCount = 2;
  // The count is set by hand and no second PDEV exists, so the escapes that are still served work
  // on the fixture's own.
  EXPECT_EQ(send(OPENGL_CMD, nop), kBusy);
  EXPECT_EQ(send(QUERYESCSUPPORT, bytesOf({4352})), 1u);
  EXPECT_EQ(send(17001, bytesOf({0}), 4), 1u);
  info().pdevCount = 1;
  EXPECT_EQ(send(OPENGL_CMD, nop), 1u);

  // A register read from a PDEV that is not the board's active one.
  DHPDEV other = open(k1024x768x32);
  ASSERT_NE(other, nullptr);
  // Opening the second PDEV made it the active one, which leaves pdev_ as the inactive PDEV for
  // the read below.
  ASSERT_EQ(info().activePdev, &pdevOf(other));
  std::vector<std::byte> out(4, kUntouched);
  EXPECT_EQ(send(17001, bytesOf({0}), out), kBusy);
  // Busy must leave the output alone, since the caller is to repeat the call; the same read
  // through the active PDEV succeeds.
  EXPECT_EQ(out[0], kUntouched);
  EXPECT_EQ(send(17001, bytesOf({0}), out, other), 1u);
}

TEST_F(EscapeTest, DriverInformationNamesTheDisplayDriver) {
  std::vector<std::byte> out(532, kUntouched);
  ASSERT_EQ(send(OPENGL_GETINFO, bytesOf({0}), out), 1u);
  std::uint32_t versions[2];
  std::memcpy(versions, out.data(), sizeof versions);
  EXPECT_EQ(versions[0], 2u);
  EXPECT_EQ(versions[1], 1u);
  // Eight characters and the NUL, 18 bytes, placed after the two version words. Byte 8 + 18 = 26
  // is therefore the first one that must keep its fill.
  char16_t name[9];
  std::memcpy(name, out.data() + 8, sizeof name);
  EXPECT_EQ(std::u16string(name), u"qlbkqxnt");
  EXPECT_EQ(out[8 + 18], kUntouched);

  // The output has its full 532 bytes here, so the refusal comes from the length of the name
  // alone.
  info().icdNameBytes = 522;
  EXPECT_EQ(send(OPENGL_GETINFO, bytesOf({0}), 532), 0u);
}

TEST_F(EscapeTest, ShortPacketsAndOutputsAreRefusedBeforeAnythingIsReadOrWritten) {
  // Reading the wait counters also clears them, so a 7 that survives the loop shows that the
  // refused sub-command did not run.
  info().waitCounters[0] = 7;
  for (const QlOglCmdRow& row : kQlOglCmdTable) {
    SCOPED_TRACE(row.name);
    // The packet has exactly the smallest size its row allows and carries the row's own flags.
    // Taking one byte from the packet or from the output is then the one thing wrong with the
    // call.
    std::vector<std::byte> packet(row.minimumInput, std::byte{0});
    OglCmdHeader header{row.subCommand, row.headerFlags, 0, 0, 0};
    std::memcpy(packet.data(), &header, sizeof header);
    std::vector<std::byte> shortPacket(packet.begin(), packet.end() - 1);
    std::vector<std::byte> out(row.minimumOutput, kUntouched);
    EXPECT_EQ(send(OPENGL_CMD, shortPacket, out), 0u);
    // Rows without an output have nothing to shorten.
    if (row.minimumOutput > 0) {
      std::vector<std::byte> shortOut(row.minimumOutput - 1, kUntouched);
      EXPECT_EQ(send(OPENGL_CMD, packet, shortOut), 0u);
      EXPECT_EQ(std::count(shortOut.begin(), shortOut.end(), kUntouched),
                static_cast<std::ptrdiff_t>(shortOut.size()));
    }
    // This output was long enough and went with the short packet, so it must be untouched because
    // of the input alone.
    EXPECT_EQ(std::count(out.begin(), out.end(), kUntouched), static_cast<std::ptrdiff_t>(out.size()));
  }
  EXPECT_EQ(info().waitCounters[0], 7u);
}

TEST_F(EscapeTest, SubCommandsServedHereAndTheOnesServedByNobody) {
  // The device module's base name, 9 bytes.
  std::vector<std::byte> name(QL_DSM_NAME_BUFFER, kUntouched);
  ASSERT_EQ(send(OPENGL_CMD, bytesOf(packetOf<QLCMD_GET_DSM_NAME>()), name), 1u);
  EXPECT_STREQ(reinterpret_cast<const char*>(name.data()), "qlbkqxdx");
  EXPECT_EQ(name[9], kUntouched);

  // The wait counters, read and cleared.
  const std::uint32_t counters[4] = {5, 6, 7, 0xFFFFFFFF};
  // The last counter has all its bits set, so a copy or a clear narrower than 32 bits would show.
  std::copy(std::begin(counters), std::end(counters), info().waitCounters);
  std::vector<std::byte> read(16);
  ASSERT_EQ(send(OPENGL_CMD, bytesOf(packetOf<QLCMD_READ_WAIT_COUNTERS>()), read), 1u);
  EXPECT_EQ(std::memcmp(read.data(), counters, sizeof counters), 0);
  for (std::uint32_t counter : info().waitCounters) EXPECT_EQ(counter, 0u);

  // Releasing a process's textures: there are none yet.
  auto release = packetOf<QLCMD_TEXTURE_RELEASE_PROCESS>();
  release.processId = 1234;
  EXPECT_EQ(send(OPENGL_CMD, bytesOf(release)), 1u);

  // The pixel transfers answer 1 whatever they did (here: nothing, for a
  // context that is not found).
  EXPECT_EQ(send(OPENGL_CMD, bytesOf(packetOf<QLCMD_READ_PIXELS>())), 1u);
  EXPECT_EQ(send(OPENGL_CMD, bytesOf(packetOf<QLCMD_DRAW_PIXELS>())), 1u);
  // 55 and 56 are served by nobody.
  for (DWORD unserved : {55u, 56u}) {
    QlTextureMessagePacket packet{};
    // A whole packet and an output, where the table of answers sent these two numbers with a bare
    // header: the 0 does not come from a short input.
    packet.header.subCommand = unserved;
    EXPECT_EQ(send(OPENGL_CMD, bytesOf(packet), 4), 0u) << unserved;
  }
}

// Two pages of the test's own memory; the second can be taken away.
class TwoPages {
 public:
  // The mapping starts on a page boundary, which the page arithmetic and the mprotect calls below
  // rely on.
  TwoPages() {
    base_ = static_cast<char*>(mmap(nullptr, 2 * kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  }
  ~TwoPages() { munmap(base_, 2 * kPage); }
  // The destructor unmaps the pages, so a copy would unmap the same memory a second time.
  TwoPages(const TwoPages&) = delete;
  TwoPages& operator=(const TwoPages&) = delete;
  // A text that ends exactly at the end of the first page (its NUL the last
  // byte, unless `terminated` is false).
  char* textAtPageEnd(const std::string& text, bool terminated) {
    // "NoTearing" has 9 characters. With its NUL it starts at 4096 - 10 = 4086 and the NUL is byte
    // 4095; without it the text starts at 4087 and a reader looking for the end goes on to byte
    // 4096, in the second page.
    char* at = base_ + kPage - text.size() - (terminated ? 1 : 0);
    std::memcpy(at, text.c_str(), text.size() + (terminated ? 1 : 0));
    return at;
  }
  // The page stays mapped but any access to it faults, and nothing else can be placed at its
  // address meanwhile.
  void dropSecondPage() { mprotect(base_ + kPage, kPage, PROT_NONE); }
  // Reads still work afterwards and writes fault, so textAtPageEnd has to be called before this.
  void readOnly() { mprotect(base_, 2 * kPage, PROT_READ); }
  char* base() const { return base_; }

  // mprotect takes addresses on page boundaries only, so this must be a multiple of the system's
  // page size.
  static constexpr std::size_t kPage = 4096;

 private:
  char* base_;
};

class ReadConfigValueTest : public EscapeTest {
 protected:
  // `answer` is what the escape returned, `found` what the kernel wrote through the packet's
  // result address, and `value` the buffer's text up to its NUL. A setting that does not exist
  // gives answer 1 with found 0.
  struct Read {
    ULONG answer;
    DWORD found;
    std::string value;
  };
  // Reads a setting as the client driver does, into a buffer of `bufferBytes`
  // (the packet naming `bufferSize`).
  Read read(const char* name, DWORD bufferSize, std::vector<char>& buffer) {
    // Neither 0 nor 1, so a result that was never written can be told from both outcomes.
    DWORD found = 0xEEEE;
    auto packet = packetOf<QLCMD_READ_CONFIG_VALUE>();
    // The packet carries addresses and the kernel reads and writes through them, so the name, the
    // buffer and `found` must all live until send returns.
    packet.name = reinterpret_cast<ULONG_PTR>(name);
    packet.buffer = reinterpret_cast<ULONG_PTR>(buffer.data());
    // This may be smaller than the vector, which lets a test look at the bytes behind the size the
    // kernel was told.
    packet.bufferSize = bufferSize;
    packet.result = reinterpret_cast<ULONG_PTR>(&found);
    const ULONG answer = send(OPENGL_CMD, bytesOf(packet));
    // The search for the NUL stops at the vector's end, as a buffer the kernel left alone holds
    // none.
    return {answer, found, std::string(buffer.data(), strnlen(buffer.data(), buffer.size()))};
  }
  Read read(const char* name, DWORD bufferSize = QL_CONFIG_VALUE_BUFFER) {
    std::vector<char> buffer(bufferSize, 'x');
    return read(name, bufferSize, buffer);
  }
  // Takes bare addresses, so that a test can name memory the kernel must refuse.
  ULONG readWith(ULONG_PTR name, ULONG_PTR buffer, DWORD size, ULONG_PTR result) {
    auto packet = packetOf<QLCMD_READ_CONFIG_VALUE>();
    packet.name = name;
    packet.buffer = buffer;
    packet.bufferSize = size;
    packet.result = result;
    return send(OPENGL_CMD, bytesOf(packet));
  }
};

TEST_F(ReadConfigValueTest, SettingsAreReadFromTheUsersKeyThenTheMachines) {
  // The two keys disagree about FastBufferSwaps, so reading TRUE shows that the user's key wins.
  // NoTearing is in the machine's key alone and is found by falling back to it.
  setMachineSetting("FastBufferSwaps", "FALSE");
  setMachineSetting("NoTearing", "TRUE");
  setUserSetting("FastBufferSwaps", "TRUE");
  struct Case {
    const char* name;
    DWORD found;
    const char* value;
  };
  const Case cases[] = {{"FastBufferSwaps", 1, "TRUE"}, {"NoTearing", 1, "TRUE"}, {"Nothing", 0, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Zeros instead of the usual fill: a setting that is not found leaves the buffer alone, and it
    // then reads as the empty text the table expects.
    std::vector<char> buffer(QL_CONFIG_VALUE_BUFFER, '\0');
    const Read r = read(c.name, QL_CONFIG_VALUE_BUFFER, buffer);
    EXPECT_EQ(r.answer, 1u);
    EXPECT_EQ(r.found, c.found);
    EXPECT_EQ(r.value, c.value);
  }
}

TEST_F(ReadConfigValueTest, TheBufferIsCutAt256BytesAndTheValueAlwaysEndsInside) {
  const std::string longValue(300, 'v');
  setUserSetting("Long", longValue);
  setUserSetting("Five", "TRUEX");
  // A client that names more than the kernel serves: 256 bytes are written,
  // the rest of its buffer stays as it was.
  std::vector<char> big(1000, 'x');
  Read r = read("Long", 1000, big);
  EXPECT_EQ(r.found, 1u);
  // 256 bytes are served, 255 characters of the 300 and the NUL.
  EXPECT_EQ(r.value, std::string(255, 'v'));
  EXPECT_EQ(std::count(big.begin() + 256, big.end(), 'x'), 1000 - 256);
  // A value that fills the buffer exactly loses its last character.
  std::vector<char> five(8, 'x');
  // TRUEX has 5 characters and needs 6 bytes with its NUL. Given 5, the kernel keeps 4 and ends
  // the text in the last. The vector really has 8 bytes, so the check of five[5] would see a write
  // past the named size.
  r = read("Five", 5, five);
  EXPECT_EQ(r.found, 1u);
  EXPECT_EQ(r.value, "TRUE");
  EXPECT_EQ(five[5], 'x');
  // A value not found leaves the buffer alone.
  std::vector<char> untouched(16, 'x');
  r = read("Nothing", 16, untouched);
  EXPECT_EQ(r.found, 0u);
  EXPECT_EQ(std::count(untouched.begin(), untouched.end(), 'x'), 16);
}

TEST_F(ReadConfigValueTest, NamesAreReadUpToTheirEndAndAtMost255Characters) {
  setUserSetting("NoTearing", "TRUE");
  TwoPages pages;
  // Dropping the page first is fine, because textAtPageEnd writes to the first page alone.
  pages.dropSecondPage();
  // A name whose NUL is the last byte before an unmapped page is read.
  EXPECT_EQ(read(pages.textAtPageEnd("NoTearing", true)).found, 1u);
  // One that runs into the unmapped page faults.
  EXPECT_EQ(read(pages.textAtPageEnd("NoTearing", false)).answer, static_cast<ULONG>(QLESC_FAULT));
  // The fault in the middle of the name must still give back the client ranges that were secured.
  EXPECT_EQ(qlp::securedRanges(), 0u);

  // A longer name is cut to 255 characters.
  const std::string name255(255, 'n');
  setUserSetting(name255, "TRUE");
  // The setting's name is the first 255 characters, so the lookup succeeds only if the 45 that
  // follow are cut off.
  const std::string name300 = name255 + std::string(45, 'm');
  EXPECT_EQ(read(name300.c_str()).found, 1u);
}

TEST_F(ReadConfigValueTest, UnusableAddressesFaultWithNothingWrittenAndEverythingReleased) {
  setUserSetting("NoTearing", "TRUE");
  TwoPages pages;
  char name[] = "NoTearing";
  std::vector<char> buffer(QL_CONFIG_VALUE_BUFFER, 'x');
  DWORD found = 0xEEEE;
  // An address in kernel memory, which the escape must refuse from a client although the memory
  // exists and could be read.
  auto* kernel = static_cast<char*>(EngAllocMem(FL_ZERO_MEMORY, 256, kOglTag));
  ASSERT_NE(kernel, nullptr);
  const auto at = [](const void* p) { return reinterpret_cast<ULONG_PTR>(p); };
  struct Case {
    const char* what;
    std::function<ULONG()> send;
  };
  // The lambdas capture by reference and run in the loop below, after the pages have become
  // read-only.
  const Case cases[] = {
      {"name in kernel memory", [&] { return readWith(at(kernel), at(buffer.data()), 256, at(&found)); }},
      {"name unmapped", [&] { return readWith(0x10, at(buffer.data()), 256, at(&found)); }},
      {"result in kernel memory", [&] { return readWith(at(name), at(buffer.data()), 256, at(kernel)); }},
      {"result read-only", [&] { return readWith(at(name), at(buffer.data()), 256, at(pages.base())); }},
      {"buffer read-only", [&] { return readWith(at(name), at(pages.base()), 256, at(&found)); }},
  };
  pages.readOnly();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.send(), static_cast<ULONG>(QLESC_FAULT));
    // This matters most for the read-only buffer: the name and the result address are good there,
    // yet no result may be written once the buffer fails.
    EXPECT_EQ(found, 0xEEEEu);
    EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 'x'), static_cast<std::ptrdiff_t>(buffer.size()));
    // Checked in each round, so a range that stays secured is reported with the case that left it.
    EXPECT_EQ(qlp::securedRanges(), 0u);
  }
  EngFreeMem(kernel);
  // The image's lock was given back: the next escape is served.
  EXPECT_EQ(read("NoTearing").found, 1u);
}

TEST_F(EscapeTest, RegisterEscapesReadAndWriteTheRegisterFile) {
  hw().poke(0x500000, 0x12345678);
  std::vector<std::byte> out(4);
  ASSERT_EQ(send(17001, bytesOf({0x500000}), out), 1u);
  std::uint32_t value = 0;
  std::memcpy(&value, out.data(), 4);
  EXPECT_EQ(value, 0x12345678u);
  ASSERT_EQ(send(17001, bytesOf({0x641C2C}), out), 1u);
  std::memcpy(&value, out.data(), 4);
  // The upper half of this register is the board's device id.
  EXPECT_EQ(value >> 16, kQlBoardDeviceId);

  hw().clearLog();
  EXPECT_EQ(send(17002, bytesOf({0x500004, 0xCAFE})), 1u);
  EXPECT_EQ(valuesWritten(0x500004), std::vector<std::uint32_t>{0xCAFE});

  // The first byte alone sets the flag; the 9 behind it must make no difference.
  EXPECT_EQ(send(17005, {std::byte{1}, std::byte{9}}), 1u);
  EXPECT_EQ(info().noClip, 1);
  EXPECT_EQ(send(17005, {std::byte{0}}), 1u);
  EXPECT_EQ(info().noClip, 0);
}

TEST_F(EscapeTest, UserColourTableIsLoadedFromTheRampsAndResetToTheGrayRamp) {
  constexpr ULONG kTableTag = 'F' | 'P' << 8 | '1' << 16 | ' ' << 24;
  // The tests compare with this count, so tables allocated before do not matter.
  const std::size_t tablesBefore = qlp::kernelAllocations(kTableTag);
  // Three ramps of 16-bit words; bits 8 to 15 count.
  std::vector<std::uint16_t> ramps(768);
  for (std::size_t i = 0; i < 256; ++i) {
    // The low bytes 0x7F and 0xFF must be dropped, not rounded in. For i = 1 the three ramps give
    // 254, 1 and 0.
    ramps[i] = static_cast<std::uint16_t>((255 - i) << 8 | 0x7F);
    ramps[256 + i] = static_cast<std::uint16_t>(i << 8);
    ramps[512 + i] = static_cast<std::uint16_t>((i / 2) << 8 | 0xFF);
  }
  std::vector<std::byte> in(ramps.size() * 2);
  std::memcpy(in.data(), ramps.data(), in.size());
  // A credit left over from earlier work; the load must leave 0 behind, which is checked below.
  info().fifoCredit = 40;
  hw().clearLog();
  ASSERT_EQ(send(17003, in), 1u);
  std::vector<std::uint32_t> expected;
  // The first ramp lands in bits 16 to 23, the second in bits 8 to 15 and the third in the lowest
  // byte: entry 1 is 0xFE0100.
  for (std::uint32_t i = 0; i < 256; ++i) expected.push_back((255 - i) << 16 | i << 8 | i / 2);
  // The table itself, then the reload that loads it into the GDI and the
  // OpenGL tables.
  EXPECT_EQ(valuesWritten(0x800020), (std::vector<std::uint32_t>{0, 0x40000000, 0x40001000, 0x40002000}));
  const std::vector<std::uint32_t> written = valuesWritten(0x800024);
  // Four passes of 256 entries, one for each of the four index writes above: the table itself and
  // the three that the reload fills.
  ASSERT_EQ(written.size(), 4 * 256u);
  EXPECT_EQ(std::vector<std::uint32_t>(written.begin(), written.begin() + 256), expected);
  for (std::size_t table = 0; table < 3; ++table) {
    const auto loaded = hw().frameBuffer().colourTable(table);
    EXPECT_EQ(std::vector<std::uint32_t>(loaded.begin(), loaded.end()), expected) << table;
  }
  ASSERT_NE(info().userColorTable, nullptr);
  // The driver keeps the high bytes, ramp after ramp with 256 entries each. Entry 1 is 255 - 1 =
  // 254, entry 257 is 1 and entry 767 is 255 / 2 = 127.
  EXPECT_EQ(info().userColorTable[1], 254);
  EXPECT_EQ(info().userColorTable[256 + 1], 1);
  EXPECT_EQ(info().userColorTable[512 + 255], 127);
  EXPECT_EQ(qlp::kernelAllocations(kTableTag), tablesBefore + 1);
  EXPECT_EQ(info().fifoCredit, 0);

  // Loading again keeps the one table.
  ASSERT_EQ(send(17003, in), 1u);
  // A second load must reuse the allocation, or a table would leak with each call.
  EXPECT_EQ(qlp::kernelAllocations(kTableTag), tablesBefore + 1);

  hw().clearLog();
  ASSERT_EQ(send(17004, {}), 1u);
  std::vector<std::uint32_t> gray;
  // The level is repeated in all four bytes, so entry 0x80 is written as 0x80808080. The board's
  // tables are compared without the top byte further down.
  for (std::uint32_t i = 0; i < 256; ++i) gray.push_back(i * 0x01010101);
  const std::vector<std::uint32_t> grayWritten = valuesWritten(0x800024);
  ASSERT_EQ(grayWritten.size(), 4 * 256u);
  EXPECT_EQ(std::vector<std::uint32_t>(grayWritten.begin(), grayWritten.begin() + 256), gray);
  EXPECT_EQ(info().userColorTable, nullptr);
  // The reset frees the table as well as clearing the pointer, so the count is back where the test
  // began.
  EXPECT_EQ(qlp::kernelAllocations(kTableTag), tablesBefore);
  // The reload gives every table the ramp of gamma 1 again.
  for (std::size_t table = 0; table < 3; ++table) {
    const auto loaded = hw().frameBuffer().colourTable(table);
    for (std::size_t i = 0; i < 256; ++i) EXPECT_EQ(loaded[i], i * 0x010101u) << table << ", " << i;
  }
}

TEST_F(KxDriverTest, ColourTableEscapesAreRefusedBelow32BitsPerPixel) {
  DHPDEV pdev = openBound(k1024x768x8);
  // The ramps have their full 1536 bytes, so the colour depth is the reason for the refusal and
  // not the length.
  std::vector<std::byte> ramps(1536);
  hw().clearLog();
  EXPECT_EQ(escapeWith(pdev, 17003, ramps.data(), 1536, nullptr, 0), 0u);
  EXPECT_EQ(escapeWith(pdev, 17004, nullptr, 0, nullptr, 0), 0u);
  // A refusal must also leave the board's table and the driver's copy as they were.
  EXPECT_TRUE(valuesWritten(0x800024).empty());
  EXPECT_EQ(infoOf(pdev).userColorTable, nullptr);
}

}  // namespace
}  // namespace qltest
