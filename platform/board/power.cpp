// The board losing its power: the register file and the engine start again
// as at power-on; the frame buffer and the other memories keep their bytes.
#include "board/drawing.h"
#include "board/machine_internal.h"
#include "qlp/board/frame_buffer.h"

namespace qlp::board {

void Board::powerLoss() {
  std::lock_guard lock(mutex_);
  resetEngine();
  registers_.clear();
  frameBuffer_->portChanged();
  results_.clear();
  resetReadsLeft_ = 0;
  beamLine_ = 0;
  blankHold_ = false;
  resetDuringKick_ = false;
  drawing_->reset();
}

}  // namespace qlp::board
