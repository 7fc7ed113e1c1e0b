#pragma once
// Libraries that only some runs need (the web engine, the image formats beyond the common
// ones) are built as modules and loaded on first use, so that no start pays for linking them.

#include <string>

namespace frame_render::lazy_module {

struct Loaded {
  const void* entry = nullptr;  // what the module's entry function returned; null when not loaded
  std::string why;              // when not loaded: every place tried and what failed
};

// Loads the module file `name` (without ".so") and calls its entry function `symbol`, declared
// `extern "C" const void* symbol()` (a call through any other type is undefined). Looked for beside the installed program, and in a
// development build also in the build tree. Never unloaded.
Loaded load(const char* name, const char* symbol);

}  // namespace frame_render::lazy_module
