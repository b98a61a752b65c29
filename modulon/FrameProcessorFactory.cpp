// Frame processors for hosts and effect libraries. None is made yet: every
// request answers null, and there are no image kernels to select.
#include "modulon/CModulon.h"

IFrameProcessor4* CModulon::CreateFrameProcessor() { return nullptr; }

void CModulon::SelectImageKernels() {}
