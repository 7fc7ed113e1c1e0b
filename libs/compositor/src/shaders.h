#pragma once
// GLSL of the compositor's own passes.

namespace compositor::shaders {

extern const char* const kLayer;
extern const char* const kBlend;
extern const char* const kMask;
extern const char* const kDifferenceKey;
extern const char* const kTransitionComposite;
extern const char* const kSceneMix;

}  // namespace compositor::shaders
