// A current pixel context for the benchmarks: the private record of
// dsm_record.h with the GL state's pixel blocks wired in, an RGB frame
// buffer of a 640 x 480 window, the pixel pipelines registered, and the
// client driver's GetCurrentValue answering its IcdContext.
#pragma once

#include <memory>

#include "core/pixel_planner.h"
#include "core/selection_words.h"
#include "core/state_writers.h"
#include "dsm_record.h"
#include "icd/icd_context.h"
#include "icd/icd_exports.h"
#include "icd/ogl_context.h"

namespace qlbench {

inline IcdContext* g_pixelCurrent = nullptr;
inline void* pixelCurrentValue() { return g_pixelCurrent; }


// A current context whose private record writes into two command buffers;
// its escapes go to a stand-in that takes submissions at once.
class PixelRecord {
 public:
  PixelRecord() : record_(base_.record()) {
    icd_.ogl = ogl_.get();
    icd_.diPublic = &di_;
    icd_.dsmPublic = &dsmPublic_;
    icd_.dsmPrivate = record_;
    di_.ogl = ogl_.get();
    DsmPrivateContext& r = *record_;
    OglPixelState& pixel = ogl_->pixel;
    pixel.store.pack.alignment = 4;
    pixel.store.unpack.alignment = 4;
    r.glPixelStore = &pixel.store;
    r.glPixelTransfer = &pixel.transfer;
    r.glPixelMaps = &pixel.maps;
    r.windowWidth = 640;
    r.windowHeight = 480;
    r.framePitch = 8192;
    r.visualType = QL_VISUAL_RGB;
    r.writeModeValue = 7u << 16;
    r.rmmf = RMMF_COLOR_RGBA;
    r.pixelTargetClass = DSM_CLASS_FB_RGB;
    r.pixelPathFlags = DSM_PIXEL_PACK_PLAIN | DSM_PIXEL_UNPACK_PLAIN;
    for (int c = 0; c < 4; ++c) {
      r.channelScale[c] = 255.0f;
      r.unpackScale[c] = 1.0f / 255.0f;
    }
    r.clipRects = clipRect_;
    r.clipRectCount = 1;
    ogl_->current.rasterPos[0] = 10.0f;
    ogl_->current.rasterPos[1] = 10.0f;
    dsmInitPixelPipelines(r);
    savedCallbacks_ = _qlGlob_pfn;
    _qlGlob_pfn.getCurrentValue = &pixelCurrentValue;
    g_pixelCurrent = &icd_;
  }
  ~PixelRecord() {
    _qlGlob_pfn = savedCallbacks_;
    g_pixelCurrent = nullptr;
  }
  PixelRecord(const PixelRecord&) = delete;
  PixelRecord& operator=(const PixelRecord&) = delete;

  DsmPrivateContext& record() { return *record_; }
  OglContext& ogl() { return *ogl_; }
  void rewind() { record_->cmdPtr = record_->cmdStart; }

 private:
  qlbench::DsmCommandRecord base_;
  DsmPrivateContext* record_;
  IcdContext icd_{};
  DiPublicContext di_{};
  DsmPublicContext dsmPublic_{};
  std::unique_ptr<OglContext> ogl_ = std::make_unique<OglContext>();
  INT clipRect_[4] = {0, 0, 2048, 2048};
  IcdCallbacks savedCallbacks_{};
};

}  // namespace qlbench
