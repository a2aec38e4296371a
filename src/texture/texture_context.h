#pragma once
// What the texture stage of one build works with. The build owns every part of it; nothing of
// a texture stage lives in globals.

#include <cstdint>

#include "base/input_files.h"
#include "base/job_control.h"
#include "base/reporter.h"
#include "base/thread_pool.h"
#include "image/color_map.h"
#include "image/dither.h"
#include "texture/map_memory.h"

namespace dunecast {

struct TextureContext {
  Reporter& reporter;
  DitherScratch& dither;
  const ColorMap* color_map;     // the palette of an 8-bit build, else null
  JobControl job = {};           // the build's stop request and progress
  ThreadPool* pool = nullptr;    // for work without messages (null: this thread alone)
  InputFiles* inputs = nullptr;  // the build's input files, each opened once (null: open here)
  // The most maps loaded at once (each with its companion), besides one per thread: what the
  // memory limit has room for.
  size_t maps_at_once = SIZE_MAX;
  MapMemory* maps = nullptr;  // maps converted by earlier builds (null: every map is loaded)
};

}  // namespace dunecast
