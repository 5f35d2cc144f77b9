#pragma once

// Qt's raster code may return with the upper halves of the AVX registers still in
// use. Until they are cleared, every SSE instruction of ours (and of the maths
// library) pays a transition penalty: sin runs ten times slower after a fill on
// AVX-512 machines. The numeric loops clear that state before they start and after
// each time they let the toolkit run.
inline void ClearUpperVectorState() {
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool hasAvx = __builtin_cpu_supports("avx");
    if (hasAvx) asm volatile("vzeroupper");
#endif
}
