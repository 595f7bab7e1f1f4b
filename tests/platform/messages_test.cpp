// Windows with classes and message queues: threads, sent messages, the
// update region and painting.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <ostream>
#include <thread>
#include <vector>

#include "qlp/window_system.h"
#include "win32/kernel32.h"
#include "win32/messages.h"
#include "win32/user32.h"

// Lets EXPECT_EQ compare rectangles, which have no comparison of their own. PrintTo below makes a
// failed check show the four edges.
static bool operator==(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
static void PrintTo(const RECT& r, std::ostream* out) {
  *out << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}

namespace {

struct Seen {
  HWND window;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD thread;
};

// Guards g_seen, since a window procedure runs on the thread that owns its window and one test has
// a window on a second thread.
std::mutex g_mutex;
std::vector<Seen> g_seen;

// The lock covers the recording alone. The calls after it may send further messages to this same
// procedure, and taking the non-recursive mutex twice on one thread would hang.
LRESULT recordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  {
    std::lock_guard lock(g_mutex);
    g_seen.push_back({window, message, wParam, lParam, GetCurrentThreadId()});
  }
  // Destroying a top-level window posts a quit with code 7 to its thread; a child posts none. A
  // test that destroys such a window must take that quit from the queue, or leave it to TearDown.
  if (message == WM_DESTROY && GetParent(window) == nullptr) PostQuitMessage(7);
  return DefWindowProcA(window, message, wParam, lParam);
}

// Returns a copy made under the lock, so a test can examine it while other threads go on
// recording.
std::vector<Seen> seen(UINT message) {
  std::lock_guard lock(g_mutex);
  std::vector<Seen> out;
  for (const Seen& s : g_seen) {
    if (s.message == message) out.push_back(s);
  }
  return out;
}

class Messages : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    WNDCLASSA c{};
    c.lpfnWndProc = recordingProc;
    // Room for two extra words, at indexes 0 and 4.
    c.cbWndExtra = 8;
    c.lpszClassName = "RecordingWindow";
    RegisterClassA(&c);
  }
  void SetUp() override {
    std::lock_guard lock(g_mutex);
    g_seen.clear();
  }
  // What a test left in the thread's queue goes.
  void TearDown() override {
    // The quit posted here guarantees that the loop ends: GetMessageA returns zero for it instead
    // of waiting on an empty queue. Messages taken on the way are dropped without being
    // dispatched.
    PostQuitMessage(0);
    MSG m;
    while (GetMessageA(&m, nullptr, 0, 0)) {
    }
  }
  // The class name is spelled in another case than at registration on purpose. The 5 in the menu
  // argument serves as a child's identifier, and 0x1234 is an arbitrary instance value that a test
  // reads back.
  HWND make(int x, int y, int w, int h, HWND parent = nullptr) {
    return CreateWindowExA(0, "recordingwindow", "", parent != nullptr ? WS_CHILD : 0, x, y, w, h, parent,
                           reinterpret_cast<HMENU>(5), reinterpret_cast<HINSTANCE>(0x1234), nullptr);
  }
};

TEST_F(Messages, ClassesAreFoundWithoutRegardToCaseAndRegisteredOnce) {
  WNDCLASSA c{};
  c.lpfnWndProc = recordingProc;
  c.lpszClassName = "RECORDINGWINDOW";
  EXPECT_EQ(RegisterClassA(&c), 0);
  EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
  EXPECT_EQ(CreateWindowExA(0, "NoSuchClass", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr), nullptr);
}

TEST_F(Messages, ExtraWordsHoldPointersAndTheInstanceIsKept) {
  HWND window = make(0, 0, 10, 10);
  ASSERT_NE(window, nullptr);
  // The value needs more than 32 bits, so it would come back cut if an extra word held only the
  // four bytes its index suggests. Word 0 must stay untouched by it.
  const LONG_PTR pointer = static_cast<LONG_PTR>(0x7FEDCBA987654321LL);
  EXPECT_EQ(SetWindowLongPtrA(window, 4, pointer), 0);
  EXPECT_EQ(GetWindowLongPtrA(window, 4), pointer);
  EXPECT_EQ(GetWindowLongPtrA(window, 0), 0);
  EXPECT_EQ(SetWindowLongPtrA(window, 8, 1), 0);  // past the two words
  EXPECT_EQ(GetLastError(), ERROR_INVALID_INDEX);
  EXPECT_EQ(GetWindowLongPtrA(window, GWLP_HINSTANCE), 0x1234);
  DestroyWindow(window);
}

TEST_F(Messages, AChildIsPlacedInItsParentAndDestroyedWithIt) {
  HWND parent = make(100, 50, 300, 200);
  HWND child = make(10, 20, 30, 40, parent);
  RECT r;
  ASSERT_TRUE(qlp::windowRect(child, &r));
  // Positions are relative to the parent but reported on the screen: 100 + 10 and 50 + 20 give the
  // corner 110, 70, and the size 30 by 40 gives 140, 110. After the move the corner is 101, 52.
  EXPECT_EQ(r, (RECT{110, 70, 140, 110}));
  EXPECT_EQ(GetWindowLongPtrA(child, GWLP_ID), 5);
  ASSERT_TRUE(MoveWindow(child, 1, 2, 50, 60, FALSE));
  ASSERT_TRUE(qlp::windowRect(child, &r));
  EXPECT_EQ(r, (RECT{101, 52, 151, 112}));
  EXPECT_TRUE(DestroyWindow(parent));
  EXPECT_FALSE(IsWindow(child));
  std::vector<Seen> destroyed = seen(WM_DESTROY);
  ASSERT_EQ(destroyed.size(), 2u);
  EXPECT_EQ(destroyed[0].window, parent);  // the parent hears first, then its children go
  EXPECT_EQ(destroyed[1].window, child);
  MSG m;
  EXPECT_FALSE(GetMessageA(&m, nullptr, 0, 0));  // the parent's quit
  EXPECT_EQ(m.wParam, 7u);
}

TEST_F(Messages, PostedMessagesComeInOrderAndPaintingComesLast) {
  HWND window = make(0, 0, 20, 10);
  PostMessageA(window, WM_USER + 1, 1, 0);
  PostMessageA(window, WM_USER + 2, 2, 0);
  MSG m;
  ASSERT_TRUE(GetMessageA(&m, nullptr, 0, 0));
  EXPECT_EQ(m.message, WM_USER + 1);
  ASSERT_TRUE(GetMessageA(&m, nullptr, 0, 0));
  EXPECT_EQ(m.message, WM_USER + 2);
  // A new window needs painting as a whole; the paint validates it.
  RECT update;
  EXPECT_TRUE(GetUpdateRect(window, &update, FALSE));
  EXPECT_EQ(update, (RECT{0, 0, 20, 10}));
  // The window has needed painting since it was created, yet WM_PAINT appears only now that no
  // posted message is left.
  ASSERT_TRUE(GetMessageA(&m, nullptr, 0, 0));
  EXPECT_EQ(m.message, WM_PAINT);
  DispatchMessageA(&m);
  EXPECT_FALSE(GetUpdateRect(window, &update, FALSE));
  EXPECT_EQ(update, (RECT{0, 0, 0, 0}));
  PostQuitMessage(3);
  EXPECT_FALSE(GetMessageA(&m, nullptr, 0, 0));
  EXPECT_EQ(m.message, WM_QUIT);
  DestroyWindow(window);
  EXPECT_FALSE(GetMessageA(&m, nullptr, 0, 0));  // the recording proc's quit
}

TEST_F(Messages, TheUpdateRegionIsTheBoundOfWhatWasInvalidatedWithinTheClient) {
  struct Case {
    std::vector<RECT> invalidated;
    RECT expected;
  };
  // The second case shows that a single bounding rectangle is kept: the smallest left and top, 1
  // and 0, with the largest right and bottom, 12 and 6, cover points that neither part did. The
  // last two are clipped to the 40 by 30 client area, the final one to nothing.
  const Case cases[] = {
      {{RECT{1, 2, 5, 6}}, RECT{1, 2, 5, 6}},
      {{RECT{1, 2, 5, 6}, RECT{10, 0, 12, 3}}, RECT{1, 0, 12, 6}},
      {{RECT{-5, -5, 500, 500}}, RECT{0, 0, 40, 30}},
      {{RECT{50, 50, 60, 60}}, RECT{0, 0, 0, 0}},
  };
  HWND window = make(0, 0, 40, 30);
  for (const Case& c : cases) {
    // Clears what the case before left, and in the first round the new window's own need for
    // painting.
    ValidateRect(window, nullptr);
    for (const RECT& r : c.invalidated) InvalidateRect(window, &r, FALSE);
    RECT update;
    EXPECT_EQ(GetUpdateRect(window, &update, FALSE), c.expected.right > c.expected.left);
    EXPECT_EQ(update, c.expected);
  }
  PAINTSTRUCT paint;
  // A null rectangle stands for the whole client area, and the TRUE comes back as fErase.
  InvalidateRect(window, nullptr, TRUE);
  ASSERT_NE(BeginPaint(window, &paint), nullptr);
  EXPECT_EQ(paint.rcPaint, (RECT{0, 0, 40, 30}));
  EXPECT_TRUE(paint.fErase);
  EndPaint(window, &paint);
  EXPECT_FALSE(GetUpdateRect(window, nullptr, FALSE));
  DestroyWindow(window);
  MSG m;
  // Takes the quit that destroying the top-level window posted.
  GetMessageA(&m, nullptr, 0, 0);
}

// A window of another thread: its WM_SIZE is served in that thread's
// GetMessageA while the mover waits; only that thread may destroy it.
TEST_F(Messages, MoveWindowWaitsForTheOwningThreadToHandleWmSize) {
  std::atomic<HWND> window{nullptr};
  std::atomic<DWORD> owner{0};
  std::thread thread([&] {
    // Stored before the window, so the owner is known as soon as the main thread sees a window
    // handle.
    owner = GetCurrentThreadId();
    window = make(0, 0, 10, 10);
    MSG m;
    while (GetMessageA(&m, nullptr, 0, 0)) {
      // WM_USER is the test's request to destroy the window on its own thread. The quit this
      // causes then ends the loop.
      if (m.message == WM_USER) DestroyWindow(m.hwnd);
      DispatchMessageA(&m);
    }
  });
  while (window.load() == nullptr) std::this_thread::yield();
  // By the time this returns the other thread's procedure has handled WM_SIZE, so the record can
  // be read without further waiting.
  ASSERT_TRUE(MoveWindow(window, 5, 5, 100, 80, TRUE));
  std::vector<Seen> sized = seen(WM_SIZE);
  ASSERT_EQ(sized.size(), 1u);
  EXPECT_EQ(sized[0].thread, owner.load());
  // WM_SIZE packs the new width into the low word and the height into the high word.
  EXPECT_EQ(LOWORD(static_cast<ULONG_PTR>(sized[0].lParam)), 100);
  EXPECT_EQ(HIWORD(static_cast<ULONG_PTR>(sized[0].lParam)), 80);
  EXPECT_EQ(GetWindowThreadProcessId(window, nullptr), owner.load());
  EXPECT_FALSE(DestroyWindow(window));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  PostMessageA(window, WM_USER, 0, 0);
  thread.join();
  EXPECT_FALSE(IsWindow(window));
  // Sending to a window that is gone answers at once.
  EXPECT_EQ(SendMessageA(window, WM_USER, 0, 0), 0);
}

}  // namespace
