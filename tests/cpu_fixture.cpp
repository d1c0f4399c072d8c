// A command for the baseline-CPU test's controls: it runs the instruction that its argument names
// and exits 0 once it has, or 2 for a missing or unknown name. Each belongs to a feature that
// baseline x86-64 lacks: on a CPU without it, the instruction ends the command with SIGILL. lzcnt,
// which such a CPU runs as bsr, gives bsr's answer there instead, and the command then raises
// SIGILL itself. Each is written in assembly, which needs no compiler flag.
//
//   movddup      SSE3                   vpxor        AVX (on xmm)
//   pshufb       SSSE3                  vpaddd       AVX2 (on ymm)
//   ptest        SSE4.1                 andn         BMI1
//   pcmpgtq      SSE4.2                 shlx         BMI2
//   popcnt       POPCNT                 vcvtph2ps    F16C
//   cmpxchg16b   CMPXCHG16B (locked)    vfmadd132ps  FMA
//   lahf         LAHF, in 64-bit mode   lzcnt        LZCNT
//                                       movbe        MOVBE
//                                       xgetbv       XSAVE

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

// Runs `instruction`; false if there is none of that name.
bool runInstruction(const std::string& instruction)
{
    alignas(16) std::uint64_t pair[2] = {0, 0};
    if (instruction == "movddup") {
        asm volatile("movddup %%xmm0, %%xmm0" ::: "xmm0");
    } else if (instruction == "pshufb") {
        asm volatile("pshufb %%xmm0, %%xmm0" ::: "xmm0");
    } else if (instruction == "ptest") {
        asm volatile("ptest %%xmm0, %%xmm0" ::: "cc");
    } else if (instruction == "pcmpgtq") {
        asm volatile("pcmpgtq %%xmm0, %%xmm0" ::: "xmm0");
    } else if (instruction == "popcnt") {
        asm volatile("popcnt %%eax, %%eax" ::: "eax", "cc");
    } else if (instruction == "cmpxchg16b") {
        std::uint64_t low = 0;
        std::uint64_t high = 0;
        asm volatile("lock cmpxchg16b %0"
                     : "+m"(pair), "+a"(low), "+d"(high)
                     : "b"(std::uint64_t{0}), "c"(std::uint64_t{0})
                     : "cc", "memory");
    } else if (instruction == "lahf") {
        asm volatile("lahf" ::: "eax");
    } else if (instruction == "vpxor") {
        asm volatile("vpxor %%xmm0, %%xmm0, %%xmm0" ::: "xmm0");
    } else if (instruction == "vpaddd") {
        asm volatile("vpaddd %%ymm0, %%ymm0, %%ymm0" ::: "xmm0");
    } else if (instruction == "andn") {
        asm volatile("andn %%eax, %%eax, %%eax" ::: "eax", "cc");
    } else if (instruction == "shlx") {
        asm volatile("shlx %%eax, %%eax, %%eax" ::: "eax");
    } else if (instruction == "vcvtph2ps") {
        asm volatile("vcvtph2ps %%xmm0, %%xmm0" ::: "xmm0");
    } else if (instruction == "vfmadd132ps") {
        asm volatile("vfmadd132ps %%xmm0, %%xmm0, %%xmm0" ::: "xmm0");
    } else if (instruction == "lzcnt") {
        std::uint32_t zeros = 0;
        asm volatile("lzcnt %1, %0" : "=r"(zeros) : "r"(std::uint32_t{1}) : "cc");
        if (zeros != 31) {
            std::raise(SIGILL);
        }
    } else if (instruction == "movbe") {
        asm volatile("movbe %0, %%eax" : : "m"(pair[0]) : "eax");
    } else if (instruction == "xgetbv") {
        asm volatile("xgetbv" : : "c"(0) : "eax", "edx");
    } else {
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2 || !runInstruction(argv[1])) {
        std::fprintf(stderr, "cpu_fixture: name one instruction, such as movddup or lzcnt\n");
        return 2;
    }
    return 0;
}
