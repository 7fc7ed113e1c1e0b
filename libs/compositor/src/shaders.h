#pragma once
// GLSL of the compositor's own passes.

namespace compositor::shaders {

// Pieces put together by the compositor: the placement function and its main, the blend
// functions and the two mains that use them.
extern const char* const kLayerUniforms;
extern const char* const kLayerPlacement;
extern const char* const kUprightPlacement;
extern const char* const kUprightVertexOutput;
extern const char* const kUprightVertexTail;
extern const char* const kLayerMain;
extern const char* const kBlendFunctions;
extern const char* const kBlendMain;
extern const char* const kPlaceAndBlendMain;
extern const char* const kMask;
extern const char* const kDifferenceKey;
extern const char* const kTransitionComposite;
extern const char* const kSceneMix;

}  // namespace compositor::shaders
