// Which implementation the image primitives (and the frame kernels built on
// this layer) run: the scalar reference code or the vector code for the best
// instruction set the processor offers. The choice is made by each library
// that links this layer, on its first call, and never changes on its own;
// tests switch it to run both and compare.
#pragma once

#include <cstdint>
#include <vector>

namespace corvane::imaging {

enum class KernelPath { Best, Reference };

void SetKernelPath(KernelPath path);
KernelPath CurrentKernelPath();

// The vector instruction sets compiled into this layer that the processor
// supports, best first (opaque target bits).
std::vector<int64_t> AvailableVectorTargets();

// Restricts the vector code to one of AvailableVectorTargets(); 0 returns to
// the best one.
void SetVectorTargetForTest(int64_t target);

int64_t CurrentVectorTarget();
const char* VectorTargetName(int64_t target);

} // namespace corvane::imaging
