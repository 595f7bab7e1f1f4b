// The display behind GDI: its boot, its driver and the test receivers.
#include <mutex>
#include <utility>
#include <vector>

#include "gdi/display_internal.h"

namespace qlp {
namespace {

// Keeps one process-wide record of who receives GDI's calls: a registered test receiver, or the
// driver that a boot procedure fills in at the first request. Separate mutexes cover receivers,
// observers and the boot; displayDriver alone holds two at once, taking boot before receivers.
// Registered callables sit behind shared pointers and are handed out as copies, so they can be
// called outside the locks and stay alive when replaced meanwhile.
enum class Boot { NotTried, Booted, Failed };

struct Display {
  std::mutex receivers;  // guards the two receivers
  std::shared_ptr<const EscapeEndpoint> endpoint;
  std::shared_ptr<const PixelFormatAnswerer> answerer;

  std::mutex observerMutex;  // guards the observers
  std::vector<std::pair<int, std::shared_ptr<const EscapeObserver>>> observers;
  int nextObserver = 1;

  std::mutex boot;  // guards what follows; held through a boot
  DisplayBootProc bootProc = &detail::bootKernelDisplay;  // the kernel's boot
  Boot outcome = Boot::NotTried;
  DisplayDriver driver{};
};

Display& display() {
  // Allocated once and never freed, so the record stays usable while static objects are destroyed
  // at exit.
  static Display& instance = *new Display;
  return instance;
}

bool receiverRegistered() {
  Display& d = display();
  std::lock_guard lock(d.receivers);
  return d.endpoint != nullptr || d.answerer != nullptr;
}

}  // namespace

// Takes effect at the next boot: once an outcome is recorded, resetDisplay must clear it before
// the new procedure runs.
void setDisplayBoot(DisplayBootProc boot) {
  Display& d = display();
  std::lock_guard lock(d.boot);
  d.bootProc = boot;
}

void resetDisplay() {
  Display& d = display();
  std::lock_guard lock(d.boot);
  d.outcome = Boot::NotTried;
  d.driver = DisplayDriver{};
}

void registerEscapeEndpoint(EscapeEndpoint endpoint) {
  // An empty function is stored as null, which unregisters the current endpoint.
  auto registered = endpoint ? std::make_shared<const EscapeEndpoint>(std::move(endpoint)) : nullptr;
  Display& d = display();
  std::lock_guard lock(d.receivers);
  d.endpoint = std::move(registered);
}

void registerPixelFormatAnswerer(PixelFormatAnswerer answerer) {
  auto registered =
      answerer.describe ? std::make_shared<const PixelFormatAnswerer>(std::move(answerer)) : nullptr;
  Display& d = display();
  std::lock_guard lock(d.receivers);
  d.answerer = std::move(registered);
}

int observeEscapes(EscapeObserver observer) {
  if (!observer) return 0;
  auto registered = std::make_shared<const EscapeObserver>(std::move(observer));
  Display& d = display();
  std::lock_guard lock(d.observerMutex);
  const int id = d.nextObserver++;
  d.observers.emplace_back(id, std::move(registered));
  return id;
}

// Unknown ids are ignored. A list already taken by escapeObservers still holds the observer, so it
// may be called once more after this returns.
void stopObservingEscapes(int observer) {
  Display& d = display();
  std::lock_guard lock(d.observerMutex);
  std::erase_if(d.observers, [observer](const auto& entry) { return entry.first == observer; });
}

namespace detail {

std::vector<std::shared_ptr<const EscapeObserver>> escapeObservers() {
  Display& d = display();
  std::lock_guard lock(d.observerMutex);
  std::vector<std::shared_ptr<const EscapeObserver>> observers;
  observers.reserve(d.observers.size());
  for (const auto& entry : d.observers) observers.push_back(entry.second);
  return observers;
}

std::shared_ptr<const EscapeEndpoint> escapeEndpoint() {
  Display& d = display();
  std::lock_guard lock(d.receivers);
  return d.endpoint;
}

std::shared_ptr<const PixelFormatAnswerer> pixelFormatAnswerer() {
  Display& d = display();
  std::lock_guard lock(d.receivers);
  return d.answerer;
}

std::optional<DisplayDriver> displayDriver() {
  Display& d = display();
  std::lock_guard lock(d.boot);
  if (d.outcome == Boot::NotTried) {
    // Leaves the outcome at NotTried, so a later call can still boot once the receivers are gone.
    if (d.bootProc == nullptr || receiverRegistered()) return std::nullopt;
    DisplayDriver driver{};
    // The boot mutex is held here and is not recursive: the procedure must not call displayDriver,
    // setDisplayBoot or resetDisplay.
    bool booted = d.bootProc(&driver);
    d.outcome = booted ? Boot::Booted : Boot::Failed;
    if (booted) d.driver = driver;
  }
  if (d.outcome != Boot::Booted) return std::nullopt;
  return d.driver;
}

}  // namespace detail
}  // namespace qlp
