// A command for the baseline-CPU test's controls: it runs one instruction of the CPU feature that
// its argument names, as qemu-x86_64's -cpu option names it, and exits 0 once it has, or 2 for a
// missing or unknown name. Baseline x86-64 has none of these features: on a CPU without one, its
// instruction ends the command with SIGILL. Each is written in assembly, which needs no compiler
// flag.
//
//   pni      movddup (SSE3)                 avx    vpxor on xmm (AVX)
//   ssse3    pshufb                         avx2   vpaddd on ymm
//   sse4.1   ptest                          bmi1   andn
//   sse4.2   pcmpgtq                        bmi2   shlx
//   popcnt   popcnt                         f16c   vcvtph2ps
//   cx16     lock cmpxchg16b                fma    vfmadd132ps
//   lahf-lm  lahf, in 64-bit mode           movbe  movbe
//                                           xsave  xgetbv

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

// Runs the instruction of `feature`; false if there is none of that name.
bool runInstructionOf(const std::string& feature)
{
    alignas(16) std::uint64_t pair[2] = {0, 0};
    if (feature == "pni") {
        asm volatile("movddup %%xmm0, %%xmm0" ::: "xmm0");
    } else if (feature == "ssse3") {
        asm volatile("pshufb %%xmm0, %%xmm0" ::: "xmm0");
    } else if (feature == "sse4.1") {
        asm volatile("ptest %%xmm0, %%xmm0" ::: "cc");
    } else if (feature == "sse4.2") {
        asm volatile("pcmpgtq %%xmm0, %%xmm0" ::: "xmm0");
    } else if (feature == "popcnt") {
        asm volatile("popcnt %%eax, %%eax" ::: "eax", "cc");
    } else if (feature == "cx16") {
        std::uint64_t low = 0;
        std::uint64_t high = 0;
        asm volatile("lock cmpxchg16b %0"
                     : "+m"(pair), "+a"(low), "+d"(high)
                     : "b"(std::uint64_t{0}), "c"(std::uint64_t{0})
                     : "cc", "memory");
    } else if (feature == "lahf-lm") {
        asm volatile("lahf" ::: "eax");
    } else if (feature == "avx") {
        asm volatile("vpxor %%xmm0, %%xmm0, %%xmm0" ::: "xmm0");
    } else if (feature == "avx2") {
        asm volatile("vpaddd %%ymm0, %%ymm0, %%ymm0" ::: "xmm0");
    } else if (feature == "bmi1") {
        asm volatile("andn %%eax, %%eax, %%eax" ::: "eax", "cc");
    } else if (feature == "bmi2") {
        asm volatile("shlx %%eax, %%eax, %%eax" ::: "eax");
    } else if (feature == "f16c") {
        asm volatile("vcvtph2ps %%xmm0, %%xmm0" ::: "xmm0");
    } else if (feature == "fma") {
        asm volatile("vfmadd132ps %%xmm0, %%xmm0, %%xmm0" ::: "xmm0");
    } else if (feature == "movbe") {
        asm volatile("movbe %0, %%eax" : : "m"(pair[0]) : "eax");
    } else if (feature == "xsave") {
        asm volatile("xgetbv" : : "c"(0) : "eax", "edx");
    } else {
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2 || !runInstructionOf(argv[1])) {
        std::fprintf(stderr, "cpu_fixture: name one feature, such as pni or cx16\n");
        return 2;
    }
    return 0;
}
