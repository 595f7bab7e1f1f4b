// The plug-in's road cases start the same way: the host loads qloglgfx by
// name, opens two viewports side by side in its window and binds the first
// viewport's context as the shared one.
#pragma once

#include <string>

#include "host_steps.h"
#include "road_fixture.h"

namespace qltest {

class MaxGfxViewports : public RoadTest {
 protected:
  // Opens both viewports and waits until each render thread has its context;
  // records the thread count from before the plug-in's threads.
  void openViewports() {
    threadsBefore = qlmaxhost::threadCount();
    std::string error;
    GetGFXWindowProc getGfxWindow = qlmaxhost::loadPlugin("qloglgfx", error);
    ASSERT_NE(getGfxWindow, nullptr) << error;
    host = qlmaxhost::createHostWindow(700, 320);
    viewports[0] = qlmaxhost::openViewport(getGfxWindow, host, 16, 32, 320, 240, 1);
    viewports[1] = qlmaxhost::openViewport(getGfxWindow, host, 352, 32, 320, 240, 2);
    ASSERT_NE(viewports[0], nullptr);
    ASSERT_NE(viewports[1], nullptr);
    viewports[0]->bindSharedContext(viewports[0]);
    for (GraphicsWindow* v : viewports) v->runOnRenderThread(nullptr, nullptr);
  }

  int threadsBefore = 0;
  HWND host = nullptr;
  GraphicsWindow* viewports[2] = {};
};

}  // namespace qltest
