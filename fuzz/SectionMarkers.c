/* The bounds of the coverage tables. The compiler puts each object's counters
 * in ".SCOV$CM" and its table of code addresses in ".SCOVP$M", and the module
 * constructor hands libFuzzer the range between a start and a stop symbol. On
 * MSVC compiler-rt defines those symbols; for MinGW nothing does, so they are
 * here. The linker orders the parts of one section by the text after "$", so
 * "A" lands before every object's part and "Z" after. The compiler reads each
 * start symbol as an 8-byte value that ends where the table begins, and a stop
 * symbol must add no padding of its own, hence alignment 1. The address table
 * is read-only like the compiler's part of it: a part with other flags would
 * go to a section of its own. */
#include <stdint.h>

__attribute__((section(".SCOV$CA"), aligned(8), used)) uint64_t __start___sancov_cntrs = 0;
__attribute__((section(".SCOV$CZ"), aligned(1), used)) uint8_t __stop___sancov_cntrs = 0;
__attribute__((section(".SCOVP$A"), aligned(8), used)) const uint64_t __start___sancov_pcs = 0;
__attribute__((section(".SCOVP$Z"), aligned(1), used)) const uint8_t __stop___sancov_pcs = 0;
