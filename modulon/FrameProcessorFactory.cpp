// Frame processors for hosts and effect libraries: each request makes a new
// one with one reference, without the manager's lock or state. The image
// primitives choose their processor-specific code on first use, so there is
// nothing to select here.
#include "modulon/CModulon.h"
#include "modulon/frames/FrameProcessor.h"

namespace corvane::modulon {

IFrameProcessor4* CModulon::CreateFrameProcessor() { return corvane::frames::CreateFrameProcessorObject(); }

void CModulon::SelectImageKernels() {}

} // namespace corvane::modulon
