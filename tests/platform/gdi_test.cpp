// GDI calls that reach the display: escapes on private copies, pixel formats
// through the driver or a registered answerer, swaps, and the display's boot.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "qlp/display.h"
#include "qlp/gdi_draw.h"
#include "qlp/window_system.h"
#include "win32/gdi32.h"
#include "win32/kernel32.h"
#include "win32/user32.h"

namespace {

// Sends escapes, pixel-format calls and swaps through the GDI entry points and checks who answers:
// a registered receiver, or a display driver brought up by a boot procedure at first use.
// Receivers, boot and windows are state shared by the whole process, so the fixture clears them
// before and after each test. Fakes record what reaches them, and the tests compare those records
// to see sizes, copies and refused calls. Registering a receiver holds the boot back, so the order
// of registering, resetting and calling matters. The last test needs no fixture and compares
// glyphs of the built-in font.
class Gdi : public ::testing::Test {
 protected:
  void SetUp() override { clean(); }
  void TearDown() override { clean(); }
  static void clean() {
    // An empty value withdraws the receiver; tests also use this midway to let the driver answer
    // again.
    qlp::registerEscapeEndpoint({});
    qlp::registerPixelFormatAnswerer({});
    qlp::setDisplayBoot(nullptr);
    // Forgets the outcome of an earlier boot, so that the next call may try again.
    qlp::resetDisplay();
    qlp::resetWindowSystem();
  }
};

// Fields not named here stay zero, so a descriptor built this way works both as a format on offer
// and as a request to ChoosePixelFormat.
PIXELFORMATDESCRIPTOR format(DWORD flags, BYTE type, BYTE colour, BYTE depth, BYTE stencil = 0) {
  PIXELFORMATDESCRIPTOR pfd{};
  pfd.nSize = sizeof pfd;
  pfd.nVersion = 1;
  pfd.dwFlags = flags;
  pfd.iPixelType = type;
  pfd.cColorBits = colour;
  pfd.cDepthBits = depth;
  pfd.cStencilBits = stencil;
  return pfd;
}

// An answerer serving a fixed list of formats.
qlp::PixelFormatAnswerer serving(std::vector<PIXELFORMATDESCRIPTOR> formats) {
  // The list is captured by value, so the answerer may outlive the caller's vector. A null
  // descriptor asks only for the count; otherwise indexes run from 1 to the count, and a wrong
  // index or a buffer that is too small answers 0.
  return {[formats](int index, UINT bytes, PIXELFORMATDESCRIPTOR* descriptor) {
            int count = static_cast<int>(formats.size());
            if (descriptor == nullptr) return count;
            if (index < 1 || index > count || bytes < sizeof *descriptor) return 0;
            *descriptor = formats[index - 1];
            return count;
          },
          nullptr};
}

TEST_F(Gdi, EscapeReceiverWorksOnPrivateCopies) {
  HWND window = qlp::createWindow(0, 0, 64, 64);
  HDC dc = GetDC(window);
  std::array<char, 8> input = {1, 2, 3, 4, 5, 6, 7, 8};
  const auto inputBefore = input;
  std::array<char, 16> output;
  // A marker in all 16 bytes, of which the call is told of only 8: the upper half shows whether
  // anything is written past the stated size.
  output.fill(char(0xEE));
  const int cjOut = 8;

  bool sawZeroedOutput = false;
  qlp::registerEscapeEndpoint([&](qlp::EscapeCall& call) {
    EXPECT_EQ(call.dc, dc);
    EXPECT_EQ(call.window, window);
    EXPECT_EQ(call.code, 0x1234);
    EXPECT_EQ(call.input.size(), input.size());
    EXPECT_EQ(std::memcmp(call.input.data(), input.data(), input.size()), 0);
    // Equal contents at a different address show that the receiver works on a copy.
    EXPECT_NE(static_cast<void*>(call.input.data()), static_cast<void*>(input.data()));
    EXPECT_EQ(call.output.size(), std::size_t{cjOut});
    // The receiver's output starts as zeros although the caller's buffer is full of 0xEE, so the
    // caller's old bytes are not passed on.
    sawZeroedOutput = std::all_of(call.output.begin(), call.output.end(), [](std::byte b) { return b == std::byte{0}; });
    // A careless receiver: it scribbles over its input and writes 16 bytes
    // into an output of 8.
    std::memset(call.input.data(), 0x11, call.input.size());
    std::memset(call.output.data(), 0x22, 16);
    return 7;
  });

  // The receiver's answer comes back unchanged.
  EXPECT_EQ(ExtEscape(dc, 0x1234, 8, input.data(), cjOut, output.data()), 7);
  EXPECT_TRUE(sawZeroedOutput);
  EXPECT_EQ(input, inputBefore);
  // Just the stated 8 bytes are copied back; bytes 8 to 15 keep their marker.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(output[i], i < cjOut ? char(0x22) : char(0xEE)) << i;
}

TEST_F(Gdi, EscapeCopiesTheOutputBackWhateverTheAnswer) {
  HDC dc = GetDC(nullptr);
  qlp::registerEscapeEndpoint([](qlp::EscapeCall& call) {
    call.output[0] = std::byte{9};
    return 0;
  });
  char out[4] = {};
  EXPECT_EQ(ExtEscape(dc, 1, 0, nullptr, 4, out), 0);
  // The answer 0 does not hold back the byte the receiver wrote.
  EXPECT_EQ(out[0], 9);
}

TEST_F(Gdi, EscapeRefusesWhatItCannotCopy) {
  HDC dc = GetDC(nullptr);
  int calls = 0;
  qlp::registerEscapeEndpoint([&calls](qlp::EscapeCall& call) {
    ++calls;
    EXPECT_TRUE(call.input.empty());
    EXPECT_TRUE(call.output.empty());
    return 1;
  });
  char buffer[4] = {};
  struct Case {
    const char* name;
    HDC dc;
    int cbIn;
    const char* in;
    int cbOut;
    char* out;
  };
  // Each case has a single fault. The negative sizes come with a valid pointer, so the size alone
  // must cause the refusal, and the missing buffers come with a valid size.
  const Case refused[] = {
      {"unknown DC", reinterpret_cast<HDC>(0x42), 0, nullptr, 0, nullptr},
      {"negative input size", dc, -1, buffer, 0, nullptr},
      {"negative output size", dc, 0, nullptr, -4, buffer},
      {"input size without input", dc, 4, nullptr, 0, nullptr},
      {"output size without output", dc, 0, nullptr, 4, nullptr},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ExtEscape(c.dc, QUERYESCSUPPORT, c.cbIn, c.in, c.cbOut, c.out), 0);
  }
  // The refusals happen before any receiver is called.
  EXPECT_EQ(calls, 0);
  // Empty buffers are fine, whatever pointers come with them.
  EXPECT_EQ(ExtEscape(dc, QUERYESCSUPPORT, 0, buffer, 0, buffer), 1);
  EXPECT_EQ(calls, 1);
}

// A display driver behind the boot, recording what reaches it.
struct FakeDisplay {
  // Static, because the boot is a plain function pointer and the driver's procedures capture
  // nothing; they have no other place to keep their notes.
  static inline int boots = 0;
  static inline bool bootSucceeds = true;
  static inline std::vector<std::string> calls;
  static inline HWND lastWindow = nullptr;

  // Fills in the driver's table and reports success. When told to fail it still counts the
  // attempt, but leaves the table untouched.
  static bool boot(qlp::DisplayDriver* driver) {
    ++boots;
    if (!bootSucceeds) return false;
    // Handed back as the first argument of each procedure; the escape procedure checks that it is
    // this same pointer.
    driver->device = &calls;
    // Notes the index and size as they arrive, describes the same format for each index, and
    // answers 3 as the number of formats.
    driver->describePixelFormat = [](void*, int index, UINT bytes, PIXELFORMATDESCRIPTOR* pfd) {
      calls.push_back("describe " + std::to_string(index) + " " + std::to_string(bytes));
      if (pfd != nullptr) *pfd = format(PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL, PFD_TYPE_RGBA, 32, 24);
      return 3;
    };
    driver->setPixelFormat = [](void*, HWND window, int index) {
      lastWindow = window;
      calls.push_back("set " + std::to_string(index));
      return TRUE;
    };
    driver->escape = [](void* device, HWND window, ULONG code, ULONG inSize, void* in, ULONG outSize, void* out) {
      EXPECT_EQ(device, &calls);
      lastWindow = window;
      calls.push_back("escape " + std::to_string(code) + " " + std::to_string(inSize) + " " + std::to_string(outSize));
      // Echoes the first 4 input bytes. A caller asking for 4 or more output bytes must also pass
      // at least 4 bytes in, as the tests that reach this driver do.
      if (outSize >= 4) std::memcpy(out, in, 4);
      return ULONG{1};
    };
    driver->swapBuffers = [](void*, HWND window) {
      lastWindow = window;
      calls.push_back("swap");
      return TRUE;
    };
    return true;
  }

  // Installs the boot without resetting the display, so it relies on the fixture having done that
  // already.
  static void reset(bool succeeds) {
    boots = 0;
    bootSucceeds = succeeds;
    calls.clear();
    lastWindow = nullptr;
    qlp::setDisplayBoot(&boot);
  }
};

TEST_F(Gdi, DisplayBootsOnceAtFirstUseAndItsDriverAnswers) {
  FakeDisplay::reset(true);
  HWND window = qlp::createWindow(0, 0, 32, 32);
  HDC dc = GetDC(window);
  // Creating a window and getting its device context do not boot the display; the escape below is
  // the first call that does.
  EXPECT_EQ(FakeDisplay::boots, 0);

  int word = 0x0BADF00D;
  int answer = 0;
  EXPECT_EQ(ExtEscape(dc, OPENGL_CMD, 4, reinterpret_cast<char*>(&word), 4, reinterpret_cast<char*>(&answer)), 1);
  EXPECT_EQ(answer, word);
  EXPECT_EQ(FakeDisplay::lastWindow, window);

  PIXELFORMATDESCRIPTOR pfd{};
  // Says 100 bytes, yet the driver's note further down shows 40: GDI passes the size of its own
  // descriptor and not the caller's figure.
  EXPECT_EQ(DescribePixelFormat(dc, 2, 100, &pfd), 3);
  EXPECT_EQ(pfd.cDepthBits, 24);
  EXPECT_TRUE(SetPixelFormat(dc, 2, &pfd));
  EXPECT_TRUE(SwapBuffers(dc));
  EXPECT_EQ(FakeDisplay::lastWindow, window);

  // Four calls of different kinds share a single boot.
  EXPECT_EQ(FakeDisplay::boots, 1);
  // The driver sees GDI's buffer sizes: the descriptor is GDI's own, 40 bytes.
  EXPECT_EQ(FakeDisplay::calls,
            (std::vector<std::string>{"escape 4352 4 4", "describe 2 40", "set 2", "swap"}));
}

TEST_F(Gdi, FailedBootLeavesTheDisplayMute) {
  FakeDisplay::reset(false);
  HDC dc = GetDC(nullptr);
  int word = 0;
  char out[4] = {};
  // This call makes the attempt that fails; the three after it answer 0 or FALSE without another
  // try.
  EXPECT_EQ(ExtEscape(dc, OPENGL_GETINFO, 4, reinterpret_cast<char*>(&word), 4, out), 0);
  EXPECT_EQ(DescribePixelFormat(dc, 1, 0, nullptr), 0);
  EXPECT_FALSE(SetPixelFormat(dc, 1, nullptr));
  EXPECT_FALSE(SwapBuffers(dc));
  EXPECT_EQ(FakeDisplay::boots, 1);  // not tried again

  // The boot procedure stays installed through the reset. Only the remembered failure is dropped,
  // so the next escape boots again and this time succeeds.
  qlp::resetDisplay();
  FakeDisplay::bootSucceeds = true;
  EXPECT_EQ(ExtEscape(dc, OPENGL_GETINFO, 4, reinterpret_cast<char*>(&word), 4, out), 1);
  EXPECT_EQ(FakeDisplay::boots, 2);
}

TEST_F(Gdi, RegisteredReceiversSuppressTheBootAndTakePrecedence) {
  FakeDisplay::reset(true);
  HDC dc = GetDC(nullptr);
  qlp::registerPixelFormatAnswerer(serving({format(PFD_DRAW_TO_WINDOW, PFD_TYPE_RGBA, 16, 16)}));
  char out[4] = {};
  // A receiver of one kind holds the boot back for the other kinds too: only pixel formats have an
  // answerer here, yet the escape gets 0 and the swap fails without a boot.
  EXPECT_EQ(ExtEscape(dc, 1, 0, nullptr, 4, out), 0);  // no endpoint, and no boot
  EXPECT_EQ(DescribePixelFormat(dc, 1, 0, nullptr), 1);
  EXPECT_FALSE(SwapBuffers(dc));
  EXPECT_EQ(FakeDisplay::boots, 0);

  // No GDI call is made between withdrawing the answerer and registering the endpoint, or that
  // call would boot the display.
  qlp::registerPixelFormatAnswerer({});
  qlp::registerEscapeEndpoint([](qlp::EscapeCall&) { return 5; });
  EXPECT_EQ(ExtEscape(dc, 1, 0, nullptr, 4, out), 5);
  EXPECT_EQ(FakeDisplay::boots, 0);

  // Once booted, the driver still yields to a registered receiver.
  qlp::registerEscapeEndpoint({});
  // With both receivers withdrawn nothing holds the boot back, and 3 is the fake driver's count.
  EXPECT_EQ(DescribePixelFormat(dc, 1, 0, nullptr), 3);
  EXPECT_EQ(FakeDisplay::boots, 1);
  qlp::registerEscapeEndpoint([](qlp::EscapeCall&) { return 5; });
  EXPECT_EQ(ExtEscape(dc, 1, 0, nullptr, 4, out), 5);
  // Only the describe call reached the driver; the escape after it went to the endpoint.
  EXPECT_EQ(FakeDisplay::calls, (std::vector<std::string>{"describe 1 0"}));
}

TEST_F(Gdi, EscapeObserversHearEveryAnsweredEscapeWithoutKeepingTheBootAway) {
  struct Seen {
    HDC dc;
    HWND window;
    int code;
    std::vector<char> input;
    int answer;
    // Lets the whole list of records be compared in one step at the end.
    bool operator==(const Seen&) const = default;
  };
  std::vector<Seen> seen;
  // The observer copies the input bytes into a vector of its own, so the comparison after the
  // calls does not depend on the record's buffer.
  const int id = qlp::observeEscapes([&](const qlp::EscapeRecord& r) {
    seen.push_back({r.dc, r.window, r.code,
                    std::vector<char>(reinterpret_cast<const char*>(r.input.data()),
                                      reinterpret_cast<const char*>(r.input.data()) + r.input.size()),
                    r.answer});
  });
  // With only an observer registered the boot is still tried, unlike with a receiver.
  FakeDisplay::reset(false);
  HWND window = qlp::createWindow(0, 0, 16, 16);
  HDC dc = GetDC(window);
  char word[4] = {1, 2, 3, 4};
  char out[4] = {};
  EXPECT_EQ(ExtEscape(dc, OPENGL_GETINFO, 4, word, 4, out), 0);  // the boot fails: answered 0
  qlp::resetDisplay();
  FakeDisplay::bootSucceeds = true;
  EXPECT_EQ(ExtEscape(dc, OPENGL_CMD, 4, word, 4, out), 1);
  // A refused call is not an answered one, so it leaves no record.
  EXPECT_EQ(ExtEscape(dc, OPENGL_CMD, -1, word, 4, out), 0);  // refused before any receiver
  // One boot that failed and one that succeeded after the reset.
  EXPECT_EQ(FakeDisplay::boots, 2);
  qlp::stopObservingEscapes(id);
  // Still answered by the driver, but the observer is gone, which is why the list below ends at
  // two entries.
  EXPECT_EQ(ExtEscape(dc, OPENGL_CMD, 4, word, 4, out), 1);

  const std::vector<char> input(word, word + 4);
  EXPECT_EQ(seen, (std::vector<Seen>{{dc, window, OPENGL_GETINFO, input, 0}, {dc, window, OPENGL_CMD, input, 1}}));
}

TEST_F(Gdi, PixelFormatIsSetOncePerWindow) {
  std::vector<int> setCalls;
  auto answerer = serving({format(PFD_DRAW_TO_WINDOW, PFD_TYPE_RGBA, 32, 24),
                           format(PFD_DRAW_TO_WINDOW | PFD_DOUBLEBUFFER, PFD_TYPE_RGBA, 32, 24),
                           format(PFD_DRAW_TO_WINDOW, PFD_TYPE_COLORINDEX, 8, 16)});
  // Notes the indexes that get as far as the answerer and refuses the third format, though it is
  // among those described.
  answerer.set = [&setCalls](HWND, int index) {
    setCalls.push_back(index);
    return index != 3 ? TRUE : FALSE;
  };
  qlp::registerPixelFormatAnswerer(answerer);
  HWND window = qlp::createWindow(0, 0, 10, 10);
  HDC dc = GetDC(window);
  // A second device context on the same window, to show that both share one pixel format.
  HDC other = GetDC(window);

  PIXELFORMATDESCRIPTOR pfd{};
  EXPECT_EQ(DescribePixelFormat(dc, 2, sizeof pfd, &pfd), 3);
  EXPECT_EQ(pfd.dwFlags, PFD_DRAW_TO_WINDOW | PFD_DOUBLEBUFFER);
  // One past the three formats on offer.
  EXPECT_EQ(DescribePixelFormat(dc, 4, sizeof pfd, &pfd), 0);

  EXPECT_EQ(GetPixelFormat(dc), 0);
  EXPECT_FALSE(SetPixelFormat(dc, 0, nullptr));
  // A refusal leaves the window without a format, so a later choice is still open.
  EXPECT_FALSE(SetPixelFormat(dc, 3, nullptr));  // the answerer refuses
  EXPECT_EQ(GetPixelFormat(dc), 0);
  EXPECT_TRUE(SetPixelFormat(dc, 2, nullptr));
  EXPECT_EQ(GetPixelFormat(other), 2);  // the format belongs to the window
  // Setting the same format again succeeds without asking the answerer.
  EXPECT_TRUE(SetPixelFormat(other, 2, nullptr));
  // Cleared first, so that the error read below must come from the next call.
  SetLastError(0);
  EXPECT_FALSE(SetPixelFormat(other, 1, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PIXEL_FORMAT);
  // Index 0, the repeated 2 and the late 1 were settled before the answerer: of five attempts it
  // saw two.
  EXPECT_EQ(setCalls, (std::vector<int>{3, 2}));

  // Without a set procedure the answerer accepts the formats it counts.
  qlp::registerPixelFormatAnswerer(serving({format(PFD_DRAW_TO_WINDOW, PFD_TYPE_RGBA, 32, 24)}));
  HDC second = GetDC(qlp::createWindow(0, 0, 10, 10));
  // One format is counted, so index 2 is refused and index 1 accepted.
  EXPECT_FALSE(SetPixelFormat(second, 2, nullptr));
  EXPECT_TRUE(SetPixelFormat(second, 1, nullptr));
  // No format was set for this device context, and the handle after it is unknown; both answer 0.
  EXPECT_EQ(GetPixelFormat(GetDC(nullptr)), 0);
  EXPECT_EQ(GetPixelFormat(reinterpret_cast<HDC>(0x42)), 0);
}

TEST_F(Gdi, ChoosePixelFormatTakesTheNearestSuitableFormat) {
  constexpr DWORD kWindowGl = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL;
  // The trailing numbers are the indexes the cases expect, counted from 1.
  qlp::registerPixelFormatAnswerer(serving({
      format(kWindowGl, PFD_TYPE_RGBA, 32, 16),                        // 1
      format(kWindowGl | PFD_DOUBLEBUFFER, PFD_TYPE_RGBA, 32, 24, 8),  // 2
      format(kWindowGl | PFD_DOUBLEBUFFER, PFD_TYPE_COLORINDEX, 8, 16),  // 3
      format(kWindowGl | PFD_DOUBLEBUFFER, PFD_TYPE_RGBA, 16, 16),     // 4
      format(PFD_DRAW_TO_BITMAP, PFD_TYPE_RGBA, 32, 32),               // 5
  }));
  HDC dc = GetDC(qlp::createWindow(0, 0, 10, 10));
  struct Case {
    const char* name;
    PIXELFORMATDESCRIPTOR request;
    int expected;
  };
  // Asking for 24 colour bits passes over format 4 with its 16 and takes 2, while asking for 16
  // finds 4 an exact match. With double buffering left open, format 1 wins by its exact depth of
  // 16 until a stencil is asked for, which only format 2 has. Stereo is offered by none, so the
  // answer is 0.
  const Case cases[] = {
      {"double-buffered RGBA, enough colour", format(kWindowGl | PFD_DOUBLEBUFFER, PFD_TYPE_RGBA, 24, 16), 2},
      {"double-buffered RGBA, 16 bits", format(kWindowGl | PFD_DOUBLEBUFFER, PFD_TYPE_RGBA, 16, 16), 4},
      {"single-buffered", format(kWindowGl, PFD_TYPE_RGBA, 24, 16), 1},
      {"double buffering don't care", format(kWindowGl | PFD_DOUBLEBUFFER_DONTCARE, PFD_TYPE_RGBA, 32, 16), 1},
      {"stencil asked for", format(kWindowGl | PFD_DOUBLEBUFFER_DONTCARE, PFD_TYPE_RGBA, 32, 16, 8), 2},
      {"colour index", format(kWindowGl | PFD_DOUBLEBUFFER, PFD_TYPE_COLORINDEX, 8, 16), 3},
      {"bitmap", format(PFD_DRAW_TO_BITMAP, PFD_TYPE_RGBA, 24, 24), 5},
      {"stereo: none", format(kWindowGl | PFD_STEREO, PFD_TYPE_RGBA, 24, 16), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ChoosePixelFormat(dc, &c.request), c.expected);
  }
}

}  // namespace

// The built-in font draws lower-case letters as lower case: each has a
// shape of its own, neither its capital's nor the box of a character
// without a shape.
TEST(BuiltInFont, LowerCaseLettersHaveShapesOfTheirOwn) {
  // Character 1 has no shape of its own, so its glyph is the box that the letters must differ
  // from.
  const std::array<BYTE, 16> box = qlp::gdi::fontGlyph('\x01');
  for (char c = 'a'; c <= 'z'; ++c) {
    SCOPED_TRACE(std::string(1, c));
    const std::array<BYTE, 16> lower = qlp::gdi::fontGlyph(c);
    // Shifts the letter to its capital, so 'c' is compared with 'C'.
    EXPECT_NE(lower, qlp::gdi::fontGlyph(static_cast<char>(c - 'a' + 'A')));
    EXPECT_NE(lower, box);
  }
}
