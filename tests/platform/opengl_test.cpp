// The system OpenGL library over a fake client driver: finding the driver,
// the Drv calls it makes, the GL functions reaching the current context's
// slots, and current contexts per thread.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "qlp/display.h"
#include "support/fake_icd.h"
#include "support/worker.h"
#include "qlp/loader.h"
#include "qlp/opengl.h"
#include "qlp/window_system.h"
#include "win32/advapi32.h"
#include "win32/kernel32.h"
#include "win32/opengl32.h"
#include "win32/user32.h"

namespace {

using qltest::FakeIcd;
using qltest::GlCall;
using qltest::hex;
using Strings = std::vector<std::string>;

// The dispatch slot of a GL command, from the entry list.
int slotOf(std::string_view name) {
  // Gives -1 for a name the list does not hold.
  for (const OcmProcEntry& entry : kOcmProcEntries) {
    if (entry.name == name) return entry.slot;
  }
  return -1;
}

// Values under this key map the name a display driver reports to the image of its OpenGL client
// driver.
constexpr char kDriversKey[] = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\OpenGLDrivers";

// The display driver's answer to OPENGL_GETINFO: version, driver version,
// then the name in UTF-16 with its NUL.
void writeInfo(std::span<std::byte> out, std::u16string_view name) {
  // The two 4-byte versions fill bytes 0 to 7, so the name starts at byte 8. The view's size does
  // not count a terminator, so the NUL after the name must already be in the buffer.
  const std::uint32_t versions[2] = {2, 1};
  std::memcpy(out.data(), versions, sizeof versions);
  std::memcpy(out.data() + 8, name.data(), name.size() * 2);
}

// Sets up what the search for a driver needs: an escape endpoint that reports the name qlbkqxnt, a
// registry value that maps it to the image qlfakeicd, and the fake that answers for that image.
// The tests then compare the fake's logs of Drv and GL calls with what they expect.
class OpenGl : public ::testing::Test {
 public:
  void SetUp() override {
    // The library keeps a driver once it has found one. Without this reset, a later test would not
    // see the search and the load it expects.
    qlp::resetOpenGl();
    qlp::resetWindowSystem();
    fake.install("qlfakeicd");
    answerInfo = &answerName;
    escapes.clear();
    // The endpoint holds a pointer to this fixture, so TearDown has to replace it before the
    // fixture is gone.
    qlp::registerEscapeEndpoint([this](qlp::EscapeCall& call) { return escape(call); });
    qlp::registerPixelFormatAnswerer({[](int, UINT, PIXELFORMATDESCRIPTOR*) { return 1; }, nullptr});
    setDriverImage("qlbkqxnt", "qlfakeicd");
    window = qlp::createWindow(0, 0, 640, 480);
    dc = GetDC(window);
    ASSERT_TRUE(SetPixelFormat(dc, 1, nullptr));
  }

  void TearDown() override {
    // The library is reset while the fake driver is still installed, and only then are the things
    // it was found through taken away.
    qlp::resetOpenGl();
    qlp::registerEscapeEndpoint({});
    qlp::registerPixelFormatAnswerer({});
    qlp::unregisterFakeImage("qlfakeicd");
    fake.uninstall();
    qlp::resetWindowSystem();
  }

  // Plays the display driver. Each code is noted, so tests can count the searches, and any code
  // but OPENGL_GETINFO is answered with 0, not supported.
  int escape(qlp::EscapeCall& call) {
    escapes.push_back(call.code);
    if (call.code != OPENGL_GETINFO) return 0;
    EXPECT_EQ(call.input.size(), 4u);
    // The answer has room for 8 bytes of versions and 524 of name, that is 262 UTF-16 units.
    EXPECT_EQ(call.output.size(), 532u);
    // Starts at 1 so that the check for 0 proves that the value came from the caller's input.
    std::uint32_t query = 1;
    std::memcpy(&query, call.input.data(), sizeof query);
    EXPECT_EQ(query, 0u);
    return answerInfo(call.output);
  }

  // Returns nothing because the ASSERT macros need a void function. The stored length counts the
  // NUL, as REG_SZ data includes its terminator.
  static void setDriverImage(const char* name, const char* image) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kDriversKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(image),
                             static_cast<DWORD>(std::strlen(image) + 1)),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }

  // One instance shared by all tests, which plain functions such as replacedBegin also reach
  // through instance().
  FakeIcd& fake = FakeIcd::instance();
  static int answerName(std::span<std::byte> out) {
    writeInfo(out, u"qlbkqxnt");
    return 1;
  }
  // Called for each OPENGL_GETINFO, so a test can replace it after SetUp to make the display
  // answer differently.
  std::function<int(std::span<std::byte>)> answerInfo;
  std::vector<int> escapes;
  HWND window = nullptr;
  HDC dc = nullptr;
};

TEST_F(OpenGl, FindsTheDriverThroughTheDisplayAndTheRegistryOnce) {
  HGLRC first = wglCreateContext(dc);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(escapes, std::vector<int>{OPENGL_GETINFO});
  EXPECT_TRUE(qlp::isImageLoaded("qlfakeicd"));
  EXPECT_EQ(fake.driverCalls(),
            (Strings{"DrvValidateVersion(1)", "DrvSetCallbackProcs(3)", "DrvCreateContext(" + hex(dc) + ")"}));

  // The driver is loaded once; the next contexts go straight to it.
  fake.clearLogs();
  HGLRC overlay = wglCreateLayerContext(dc, 1);
  ASSERT_NE(overlay, nullptr);
  EXPECT_NE(overlay, first);
  // Still one escape in all: the layer context neither asked the display again nor validated the
  // driver a second time.
  EXPECT_EQ(escapes.size(), 1u);
  EXPECT_EQ(fake.driverCalls(), Strings{"DrvCreateLayerContext(" + hex(dc) + ", 1)"});
}

TEST_F(OpenGl, ContextLifeReachesTheDriverInOrder) {
  HGLRC context = wglCreateContext(dc);
  ASSERT_TRUE(wglMakeCurrent(dc, context));
  EXPECT_EQ(wglGetCurrentContext(), context);
  EXPECT_EQ(wglGetCurrentDC(), dc);
  // Applications hold the library's HGLRC, while the driver knows its own handle; this checks that
  // the first was turned into the second.
  EXPECT_EQ(fake.currentHandle(), fake.handle(1));
  ASSERT_TRUE(wglMakeCurrent(nullptr, nullptr));
  EXPECT_EQ(wglGetCurrentContext(), nullptr);
  EXPECT_EQ(fake.currentHandle(), DHGLRC{0});
  ASSERT_TRUE(wglMakeCurrent(nullptr, nullptr));  // nothing current: nothing to release
  ASSERT_TRUE(wglDeleteContext(context));
  // A deleted context is refused by the library itself. The log below holds a single
  // DrvDeleteContext and no DrvSetContext for the attempt that follows.
  EXPECT_FALSE(wglDeleteContext(context));
  EXPECT_FALSE(wglMakeCurrent(dc, context));

  const std::string d = hex(dc);
  EXPECT_EQ(fake.driverCalls(),
            (Strings{"DrvValidateVersion(1)", "DrvSetCallbackProcs(3)", "DrvCreateContext(" + d + ")",
                     "DrvSetContext(" + d + ", 1)", "DrvReleaseContext(1)", "DrvDeleteContext(1)"}));
}

TEST_F(OpenGl, MakeCurrentSwitchesReleasesAndFails) {
  HDC otherDc = GetDC(qlp::createWindow(10, 10, 100, 100));
  HGLRC one = wglCreateContext(dc);
  HGLRC two = wglCreateContext(dc);
  const std::string d = hex(dc);
  const std::string o = hex(otherDc);
  fake.clearLogs();

  ASSERT_TRUE(wglMakeCurrent(dc, one));
  // Another context: the current one is released first.
  ASSERT_TRUE(wglMakeCurrent(dc, two));
  // The same context on another DC goes straight to the driver.
  ASSERT_TRUE(wglMakeCurrent(otherDc, two));
  EXPECT_EQ(wglGetCurrentDC(), otherDc);
  // Going from context 1 to 2 puts a release between the two sets, while moving context 2 to the
  // other DC needs none.
  EXPECT_EQ(fake.driverCalls(), (Strings{"DrvSetContext(" + d + ", 1)", "DrvReleaseContext(1)",
                                         "DrvSetContext(" + d + ", 2)", "DrvSetContext(" + o + ", 2)"}));

  // A refused make-current leaves the thread without a current context.
  fake.clearLogs();
  fake.refusesSetContext = true;
  EXPECT_FALSE(wglMakeCurrent(dc, two));
  EXPECT_EQ(wglGetCurrentContext(), nullptr);
  // Context 2 was current on the other DC. The driver is asked first, and after its refusal the
  // context is released, so the thread does not keep the old binding.
  EXPECT_EQ(fake.driverCalls(), (Strings{"DrvSetContext(" + d + ", 2)", "DrvReleaseContext(2)"}));
  fake.refusesSetContext = false;

  // So does a make-current of something that is no context or on no DC.
  ASSERT_TRUE(wglMakeCurrent(dc, one));
  fake.clearLogs();
  SetLastError(0);
  // A DC's handle in place of a context's: the library must tell the kinds of handle apart. The
  // window handle passed as a DC below is the same check for the other argument.
  EXPECT_FALSE(wglMakeCurrent(dc, reinterpret_cast<HGLRC>(dc)));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(wglGetCurrentContext(), nullptr);
  ASSERT_TRUE(wglMakeCurrent(dc, one));
  EXPECT_FALSE(wglMakeCurrent(reinterpret_cast<HDC>(window), one));
  EXPECT_EQ(wglGetCurrentContext(), nullptr);
  // Neither bad call shows up as a DrvSetContext. Each causes just the release of context 1, which
  // was current at the time.
  EXPECT_EQ(fake.driverCalls(), (Strings{"DrvReleaseContext(1)", "DrvSetContext(" + d + ", 1)", "DrvReleaseContext(1)"}));

  // Deleting the current context releases it first.
  ASSERT_TRUE(wglMakeCurrent(dc, one));
  fake.clearLogs();
  ASSERT_TRUE(wglDeleteContext(one));
  EXPECT_EQ(wglGetCurrentContext(), nullptr);
  EXPECT_EQ(fake.driverCalls(), (Strings{"DrvReleaseContext(1)", "DrvDeleteContext(1)"}));
}

TEST_F(OpenGl, RefusedWhenTheDriverCannotBeHad) {
  // Each case breaks one link of the search, in the order the search follows them, and lists the
  // driver calls made before it stopped.
  struct Case {
    const char* name;
    std::function<void(OpenGl&)> arrange;
    Strings driverCalls;  // how far the search got
  };
  const Case cases[] = {
      {"the display does not answer",
       [](OpenGl& t) { t.answerInfo = [](std::span<std::byte>) { return 0; }; }, {}},
      {"a name without its NUL",
       [](OpenGl& t) {
         t.answerInfo = [](std::span<std::byte> out) {
           // Fills everything behind the two versions, so the name runs to the end of the buffer
           // without a NUL and the library must not read past it.
           std::fill(out.begin() + 8, out.end(), std::byte{'a'});
           return 1;
         };
       },
       {}},
      {"an empty name",
       [](OpenGl& t) { t.answerInfo = [](std::span<std::byte> out) { writeInfo(out, u""); return 1; }; }, {}},
      {"a name the registry does not know",
       [](OpenGl& t) { t.answerInfo = [](std::span<std::byte> out) { writeInfo(out, u"other"); return 1; }; }, {}},
      {"an image that is not there", [](OpenGl&) { setDriverImage("qlbkqxnt", "qlnosuchdriver"); }, {}},
      {"the driver refuses the version", [](OpenGl& t) { t.fake.validates = false; }, {"DrvValidateVersion(1)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case needs the whole fixture afresh, since the one before changed the answer or the
    // registry. The arranging comes after SetUp, which would otherwise put the working values
    // back.
    TearDown();
    SetUp();
    c.arrange(*this);
    EXPECT_EQ(wglCreateContext(dc), nullptr);
    EXPECT_EQ(escapes, std::vector<int>{OPENGL_GETINFO});
    EXPECT_EQ(fake.driverCalls(), c.driverCalls);
    // Holds for the refused version too, where the image had been loaded and must be let go again.
    EXPECT_FALSE(qlp::isImageLoaded("qlfakeicd"));
  }

  // A failed search is not remembered: the next context finds the driver.
  TearDown();
  SetUp();
  fake.validates = false;
  EXPECT_EQ(wglCreateContext(dc), nullptr);
  fake.validates = true;
  EXPECT_NE(wglCreateContext(dc), nullptr);
}

// Calls an exported GL function with arguments made from its slot and checks
// that the fake's slot saw exactly them and that its result comes back.
template <typename T>
T argument(int slot, int position) {
  // The values depend on slot and position, so swapped arguments or a wrong slot show up. For slot
  // 3, position 2 a pointer is 0x10032, a floating-point value 5.5 and an integer 24. The pointers
  // are made-up addresses that must never be read through. The half is exact in binary and would
  // be lost if the value passed through an integer.
  if constexpr (std::is_pointer_v<T>) {
    return reinterpret_cast<T>(static_cast<std::uintptr_t>(0x10000 + slot * 16 + position));
  } else if constexpr (std::is_floating_point_v<T>) {
    return static_cast<T>(slot + position + 0.5);
  } else {
    return static_cast<T>(slot * 7 + position + 1);
  }
}

template <typename R, typename... A, std::size_t... Position>
void callSlot(FakeIcd& fake, int slot, const char* name, R (*function)(A...), std::index_sequence<Position...>) {
  SCOPED_TRACE(name);
  // The index sequence supplies each argument's position alongside its type, giving a tuple that
  // matches the function's parameters.
  std::tuple<A...> args{argument<A>(slot, static_cast<int>(Position))...};
  // The same arguments as the 64-bit words in which the fake logs them, so calls of any signature
  // can be compared in one form.
  std::vector<std::uint64_t> words = std::apply([](auto... a) { return std::vector<std::uint64_t>{qltest::argWord(a)...}; }, args);
  fake.clearLogs();
  if constexpr (std::is_void_v<R>) {
    std::apply(function, args);
  } else {
    // The fake's result is also made from the slot number, so this checks the way back as well as
    // the way in.
    EXPECT_EQ(std::apply(function, args), qltest::slotResult<R>(slot));
  }
  // Exactly one call, in context 1: the function must neither miss its slot nor reach a second
  // one.
  EXPECT_EQ(fake.glCalls(), std::vector<GlCall>{(GlCall{1, slot, words})});
}

template <typename R, typename... A>
constexpr std::size_t arity(R (*)(A...)) {
  // Counts the parameters from the function's type, so the index sequence for each command need
  // not be written by hand.
  return sizeof...(A);
}

TEST_F(OpenGl, EveryGlFunctionReachesItsSlotOfTheCurrentContext) {
  ASSERT_TRUE(wglMakeCurrent(dc, wglCreateContext(dc)));
// The entry's kind is pasted onto the macro name below and picks one of these three. GL entries
// become a call of the exported function; EXT and PRIV entries expand to nothing and are not
// tested here.
#define QL_CALL_SLOT_GL(slot, name) callSlot(fake, slot, #name, &name, std::make_index_sequence<arity(&name)>());
#define QL_CALL_SLOT_EXT(slot, name)
#define QL_CALL_SLOT_PRIV(slot, name)
#define QL_CALL_SLOT(index, slot, kind, returnType, name, params, args) QL_CALL_SLOT_##kind(slot, name)
  // Expands to one callSlot for each GL entry of the list, so an entry added there is tested
  // without a change here.
  QL_OCM_RECORD(QL_CALL_SLOT)
}

TEST_F(OpenGl, WithoutACurrentContextGlFunctionsDoNothing) {
  // With no context there is no slot to call, so a function with a result returns zero or null,
  // and glGetError reports no error.
  EXPECT_EQ(glGetError(), GLenum{0});
  glBegin(GL_TRIANGLES);
  EXPECT_EQ(glGetString(GL_VENDOR), nullptr);

  HGLRC context = wglCreateContext(dc);
  ASSERT_TRUE(wglMakeCurrent(dc, context));
  // The one call made while a context is current. It alone appears in the log, which shows that
  // those before and after it did not reach the driver.
  glEnd();
  ASSERT_TRUE(wglMakeCurrent(nullptr, nullptr));
  EXPECT_EQ(glIsList(5), GLboolean{0});
  glEnd();
  EXPECT_EQ(fake.glCalls(), std::vector<GlCall>{(GlCall{1, slotOf("glEnd"), {}})});
}

// Logs under 1000 in place of glBegin's own slot, so the log tells which of the two functions ran.
void replacedBegin(GLenum mode) { FakeIcd::instance().record(1000, {mode}); }

TEST_F(OpenGl, SetProcTableReplacesTheThreadsCopy) {
  ASSERT_TRUE(wglMakeCurrent(dc, wglCreateContext(dc)));
  // This is the driver's table for context 1. Changing it must have no effect until the driver
  // hands it to the library.
  IcdProcTable& table = fake.table(1);
  const int begin = slotOf("glBegin");
  const int viewport = slotOf("glViewport");
  table.slots[begin] = reinterpret_cast<IcdProc>(&replacedBegin);
  table.slots[viewport] = nullptr;

  // The library calls through its copy, not through the driver's table.
  glBegin(GL_POINTS);
  glViewport(1, 2, 3, 4);
  EXPECT_EQ(fake.glCalls(), (std::vector<GlCall>{{1, begin, {GL_POINTS}}, {1, viewport, {1, 2, 3, 4}}}));

  fake.clearLogs();
  // The driver passes its changed table to the library here. From now on glBegin lands in the
  // replacement, and the emptied glViewport slot logs nothing and must not be called as a null
  // pointer.
  fake.notify(1);
  glBegin(GL_LINES);
  glViewport(1, 2, 3, 4);  // a slot the driver left empty does nothing
  EXPECT_EQ(fake.glCalls(), (std::vector<GlCall>{{1, 1000, {GL_LINES}}}));
}

TEST_F(OpenGl, EachThreadCallsItsOwnCurrentContext) {
  HGLRC mine = wglCreateContext(dc);
  HDC theirDc = GetDC(qlp::createWindow(100, 100, 50, 50));
  HGLRC theirs = wglCreateContext(theirDc);
  ASSERT_TRUE(wglMakeCurrent(dc, mine));

  std::thread other([&] {
    // A failed ASSERT in here ends only this thread's function; the main thread still joins it and
    // goes on.
    ASSERT_TRUE(wglMakeCurrent(theirDc, theirs));
    EXPECT_EQ(wglGetCurrentContext(), theirs);
    EXPECT_EQ(fake.currentHandle(), fake.handle(2));
    glClear(0x4000);
    // A context current on another thread can neither be taken nor deleted;
    // the failed make-current leaves this thread without a context.
    SetLastError(0);
    // Although the call fails, it first gives up the context this thread had, which is why the
    // main thread can take that context later on.
    EXPECT_FALSE(wglMakeCurrent(theirDc, mine));
    EXPECT_EQ(GetLastError(), ERROR_BUSY);
    EXPECT_EQ(wglGetCurrentContext(), nullptr);
    EXPECT_FALSE(wglDeleteContext(mine));
    glClear(0x100);  // no context: nothing
  });
  other.join();
  glClear(0x200);
  const int clear = slotOf("glClear");
  EXPECT_EQ(wglGetCurrentContext(), mine);
  EXPECT_EQ(fake.currentHandle(), fake.handle(1));
  // The join fixes the order: the other thread's call in context 2 comes first, then the main
  // thread's in context 1. The mask 0x100 is missing, as its thread had no context by then.
  EXPECT_EQ(fake.glCalls(), (std::vector<GlCall>{{2, clear, {0x4000}}, {1, clear, {0x200}}}));

  // The released context is free for this thread again.
  ASSERT_TRUE(wglMakeCurrent(theirDc, theirs));
  glClear(0x400);
  EXPECT_EQ(fake.glCalls().back(), (GlCall{2, clear, {0x400}}));
}

TEST_F(OpenGl, InterleavedThreadsEachReachTheirOwnCurrentContext) {
  HDC secondDc = GetDC(qlp::createWindow(100, 100, 50, 50));
  ASSERT_TRUE(SetPixelFormat(secondDc, 1, nullptr));
  // Made in this order, they are the driver's contexts 1, 2 and 3, the numbers the steps below
  // use.
  HGLRC contexts[3] = {wglCreateContext(dc), wglCreateContext(dc), wglCreateContext(secondDc)};

  // Keep makes no wgl call, so that step's glClear must go wherever the thread's earlier steps
  // left it.
  enum Op { Keep, Make, Release };
  struct Step {
    bool onWorker;
    Op op;
    HDC dc;
    int context;        // 1-based, made current by Make
    GLbitfield mask;    // glClear's argument after the op
    int reaches;        // the context the call reaches, 0: none
  };
  // A context may be taken only when no other thread has it. The main thread moves to context 3 at
  // 0xA, which frees 2 for the worker at 0xB. Both threads release at the end, because a context
  // still current on the worker could not be deleted by the main thread.
  const Step steps[] = {
      {false, Make, dc, 1, 0x1, 1},
      {true, Make, dc, 2, 0x2, 2},
      {false, Keep, nullptr, 0, 0x3, 1},
      {true, Release, nullptr, 0, 0x4, 0},
      {false, Keep, nullptr, 0, 0x5, 1},
      {false, Release, nullptr, 0, 0x6, 0},
      // Released on the main thread, context 1 goes to the worker on the
      // second window; the main thread takes context 2 there too.
      {true, Make, secondDc, 1, 0x7, 1},
      {false, Make, secondDc, 2, 0x8, 2},
      {true, Keep, nullptr, 0, 0x9, 1},
      {false, Make, secondDc, 3, 0xA, 3},
      {true, Make, dc, 2, 0xB, 2},
      {false, Keep, nullptr, 0, 0xC, 3},
      {true, Release, nullptr, 0, 0xD, 0},
      {false, Release, nullptr, 0, 0xE, 0},
  };

  // A single worker serves all steps, because a current context belongs to its thread: step 0x9
  // relies on what step 0x7 made current.
  qltest::Worker worker;
  const int clear = slotOf("glClear");
  std::vector<GlCall> expected;
  for (const Step& step : steps) {
    SCOPED_TRACE(testing::Message() << "glClear(" << step.mask << ")");
    auto act = [&] {
      if (step.op == Make) {
        EXPECT_TRUE(wglMakeCurrent(step.dc, contexts[step.context - 1]));
      } else if (step.op == Release) {
        EXPECT_TRUE(wglMakeCurrent(nullptr, nullptr));
      }
      glClear(step.mask);
    };
    if (step.onWorker) {
      worker.run(act);
    } else {
      act();
    }
    // The whole log is compared after each step, so a call that went to the wrong context, or one
    // that should have gone nowhere, is caught at the step that made it.
    if (step.reaches != 0) expected.push_back({step.reaches, clear, {step.mask}});
    EXPECT_EQ(fake.glCalls(), expected);
  }
  for (HGLRC context : contexts) EXPECT_TRUE(wglDeleteContext(context));
}

TEST_F(OpenGl, PairsAndProcAddressesReachTheDriver) {
  HGLRC one = wglCreateContext(dc);
  HGLRC two = wglCreateContext(dc);
  EXPECT_EQ(wglGetProcAddress("glFakeExtensionQL"), nullptr);  // no current context
  fake.clearLogs();

  // The library translates both handles, so the driver sees its own contexts 1 and 2. The two
  // calls with a bad handle below are refused before the driver and leave no line in the log.
  EXPECT_TRUE(wglCopyContext(one, two, 0x000FFFFF));
  EXPECT_TRUE(wglShareLists(one, two));
  EXPECT_FALSE(wglShareLists(one, reinterpret_cast<HGLRC>(dc)));
  EXPECT_FALSE(wglCopyContext(nullptr, two, 1));

  ASSERT_TRUE(wglMakeCurrent(dc, one));
  PROC extension = wglGetProcAddress("glFakeExtensionQL");
  ASSERT_NE(extension, nullptr);
  // The address is the driver's own function and is called directly, outside the dispatch table.
  // The fake logs it as slot -1, here in context 1.
  reinterpret_cast<void (*)(GLint)>(reinterpret_cast<void (*)()>(extension))(9);
  // An unknown name is still passed to the driver, as the log shows; the null is the driver's
  // answer.
  EXPECT_EQ(wglGetProcAddress("glNoSuchThing"), nullptr);
  EXPECT_EQ(fake.glCalls(), (std::vector<GlCall>{{1, -1, {9}}}));
  EXPECT_EQ(fake.driverCalls(),
            (Strings{"DrvCopyContext(1, 2, 0xfffff)", "DrvShareLists(1, 2)", "DrvSetContext(" + hex(dc) + ", 1)",
                     "DrvGetProcAddress(glFakeExtensionQL)", "DrvGetProcAddress(glNoSuchThing)"}));
}

TEST_F(OpenGl, LayerPlaneCallsReachTheDriver) {
  // The first of them finds and loads the driver through its DC.
  LAYERPLANEDESCRIPTOR plane{};
  EXPECT_TRUE(wglDescribeLayerPlane(dc, 1, 1, sizeof plane, &plane));
  EXPECT_EQ(plane.iLayerPlane, 1);
  // The log shows the first colour in decimal, 0x123456 being 1193046, which proves that the array
  // itself reached the driver.
  const COLORREF colours[2] = {0x123456, 0x654321};
  EXPECT_EQ(wglSetLayerPaletteEntries(dc, 1, 3, 2, colours), 2);
  COLORREF read[3] = {};
  EXPECT_EQ(wglGetLayerPaletteEntries(dc, 1, 4, 3, read), 3);
  // Three entries are read from index 4 on, so the last of them is entry 4 + 2 = 6, the value the
  // fake gives it.
  EXPECT_EQ(read[2], COLORREF{6});
  EXPECT_TRUE(wglRealizeLayerPalette(dc, 1, TRUE));
  // The two plane bits, 1 and 2, arrive combined as the 3 in the log.
  EXPECT_TRUE(wglSwapLayerBuffers(dc, WGL_SWAP_MAIN_PLANE | WGL_SWAP_OVERLAY1));

  const std::string d = hex(dc);
  EXPECT_EQ(fake.driverCalls(),
            (Strings{"DrvValidateVersion(1)", "DrvSetCallbackProcs(3)", "DrvDescribeLayerPlane(" + d + ", 1, 1, 32)",
                     "DrvSetLayerPaletteEntries(" + d + ", 1, 3, 2, 1193046)",
                     "DrvGetLayerPaletteEntries(" + d + ", 1, 4, 3)", "DrvRealizeLayerPalette(" + d + ", 1, 1)",
                     "DrvSwapLayerBuffers(" + d + ", 3)"}));
}

}  // namespace

namespace {

// A display driver whose swaps land in the fake's GL log, to see what goes
// before them.
bool bootSwappingDisplay(qlp::DisplayDriver* driver) {
  // A swap is logged as slot -2, apart from the GL slots and the -1 of the extension function.
  // Sharing one log with glFlush makes their order visible.
  driver->swapBuffers = [](void*, HWND window) {
    FakeIcd::instance().record(-2, {reinterpret_cast<std::uintptr_t>(window)});
    return TRUE;
  };
  return true;
}

TEST_F(OpenGl, SwapBuffersFlushesTheContextDrawingIntoTheWindow) {
  HWND otherWindow = qlp::createWindow(5, 5, 50, 50);
  // A second DC of the context's window. The flush has to be decided by the window, as a
  // comparison of DCs would miss this one.
  HDC sameWindowDc = GetDC(window);
  ASSERT_TRUE(wglMakeCurrent(dc, wglCreateContext(dc)));
  // The fixture's own endpoints give way to the display set up here, whose driver receives the
  // swaps below.
  qlp::registerEscapeEndpoint({});
  qlp::registerPixelFormatAnswerer({});
  qlp::setDisplayBoot(&bootSwappingDisplay);
  qlp::resetDisplay();

  EXPECT_TRUE(SwapBuffers(sameWindowDc));
  EXPECT_TRUE(SwapBuffers(GetDC(otherWindow)));  // not the context's window: no flush
  ASSERT_TRUE(wglMakeCurrent(nullptr, nullptr));
  EXPECT_TRUE(SwapBuffers(dc));
  // Taken out again before the checks, so that later tests do not get this display.
  qlp::setDisplayBoot(nullptr);
  qlp::resetDisplay();

  auto word = [](HWND w) { return std::uint64_t{reinterpret_cast<std::uintptr_t>(w)}; };
  // One flush precedes the swap of the context's own window, and the other window's swap has none.
  // The last swap is logged in context 0, as no context was current on the thread by then.
  EXPECT_EQ(fake.glCalls(), (std::vector<GlCall>{{1, slotOf("glFlush"), {}},
                                                 {1, -2, {word(window)}},
                                                 {1, -2, {word(otherWindow)}},
                                                 {0, -2, {word(window)}}}));
}

}  // namespace
