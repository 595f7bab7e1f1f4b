// The start of a test that boots the kernel's display: the window system
// and the kernel as new, no escape endpoint and no pixel-format answerer.
// The test then names its display images and turns to the kernel display.
#pragma once

namespace qltest {

void resetDisplaySystem();

}  // namespace qltest
