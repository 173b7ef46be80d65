// The instruction sets the engine is built with: SSE2, which every x86-64
// CPU has, throughout; AVX2 in the functions marked for it (a target
// attribute, or everything between VESK_BEGIN_AVX2 and VESK_END_AVX2), which
// run only on a CPU that has it (Engine::loopSet); AVX-512F the same way for
// the envelopes' bulk steps alone (Engine::wideDecay). GCC and clang alike.
#pragma once

#if !defined(__x86_64__) || !defined(__SSE2__)
#error "the engine is built for x86-64"
#endif

#include <immintrin.h>

#if defined(__clang__)
#define VESK_BEGIN_AVX2 \
    _Pragma("clang attribute push(__attribute__((target(\"avx2\"))), apply_to = function)")
#define VESK_END_AVX2 _Pragma("clang attribute pop")
#define VESK_BEGIN_AVX512 \
    _Pragma("clang attribute push(__attribute__((target(\"avx2,avx512f\"))), apply_to = function)")
#define VESK_END_AVX512 _Pragma("clang attribute pop")
#else
#define VESK_BEGIN_AVX2 _Pragma("GCC push_options") _Pragma("GCC target(\"avx2\")")
#define VESK_END_AVX2 _Pragma("GCC pop_options")
#define VESK_BEGIN_AVX512 _Pragma("GCC push_options") _Pragma("GCC target(\"avx2,avx512f\")")
#define VESK_END_AVX512 _Pragma("GCC pop_options")
#endif
