// The floors of the x86-64 rows' stepping kernels: for each, a loop of exactly the vector
// instructions one chunk of that row's kernel runs (its subtractions, its minima and the copies
// its instruction set needs for them, the chunk's compare and test), one branch on the test and
// one on the loop's count, and nothing else. scan_benchmark times each row against its floor.
// Each takes the number of chunks (the first argument, %rdi, at least 1). The step is 0 and no
// lane is ever the flipped 0 (0x8000), so no chunk is decided and the branch is never taken.

        .text

// avx512: 16 vectors of 32 words in flight, 1 step a chunk of 512 candidates: a tree of 15
// minima, 16 subtractions, one compare into a mask.
        .globl  bench_floor_avx512
        .type   bench_floor_avx512, @function
bench_floor_avx512:
        mov     $0x00010001, %eax
        vpbroadcastd %eax, %zmm0
        .irp    v, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15
        vmovdqa64 %zmm0, %zmm\v
        .endr
        vpxord  %zmm16, %zmm16, %zmm16          // the step
        mov     $0x80008000, %eax
        vpbroadcastd %eax, %zmm17               // the flipped 0
1:      vpminsw %zmm1, %zmm0, %zmm18
        vpminsw %zmm3, %zmm2, %zmm19
        vpminsw %zmm5, %zmm4, %zmm20
        vpminsw %zmm7, %zmm6, %zmm21
        vpminsw %zmm9, %zmm8, %zmm22
        vpminsw %zmm11, %zmm10, %zmm23
        vpminsw %zmm13, %zmm12, %zmm24
        vpminsw %zmm15, %zmm14, %zmm25
        vpminsw %zmm19, %zmm18, %zmm18
        vpminsw %zmm21, %zmm20, %zmm20
        vpminsw %zmm23, %zmm22, %zmm22
        vpminsw %zmm25, %zmm24, %zmm24
        vpminsw %zmm20, %zmm18, %zmm18
        vpminsw %zmm24, %zmm22, %zmm22
        vpminsw %zmm22, %zmm18, %zmm18
        .irp    v, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15
        vpsubw  %zmm16, %zmm\v, %zmm\v
        .endr
        vpcmpeqw %zmm17, %zmm18, %k0
        kortestd %k0, %k0
        jnz     2f
        dec     %rdi
        jnz     1b
2:      vzeroupper
        ret
        .size   bench_floor_avx512, .-bench_floor_avx512

// The tree of the minima of vectors 0 to 7 into register \into, in registers 9 to 12, with
// three-operand instructions (AVX2): 7 minima.
        .macro  tree_ymm into
        vpminsw %ymm1, %ymm0, %ymm9
        vpminsw %ymm3, %ymm2, %ymm10
        vpminsw %ymm5, %ymm4, %ymm11
        vpminsw %ymm7, %ymm6, %ymm12
        vpminsw %ymm10, %ymm9, %ymm9
        vpminsw %ymm12, %ymm11, %ymm11
        vpminsw %ymm11, %ymm9, \into
        .endm

        .macro  step_ymm
        .irp    v, 0, 1, 2, 3, 4, 5, 6, 7
        vpsubw  %ymm13, %ymm\v, %ymm\v
        .endr
        .endm

// avx2: 8 vectors of 16 words in flight, 4 steps a chunk of 512 candidates: the first step's
// tree is the chunk's minimum, each later one's is folded into it (31 minima), 32 subtractions,
// one compare and its byte mask.
        .globl  bench_floor_avx2
        .type   bench_floor_avx2, @function
bench_floor_avx2:
        mov     $0x00010001, %eax
        vmovd   %eax, %xmm0
        vpbroadcastd %xmm0, %ymm0
        .irp    v, 1, 2, 3, 4, 5, 6, 7
        vmovdqa %ymm0, %ymm\v
        .endr
        vpxor   %ymm13, %ymm13, %ymm13          // the step
        mov     $0x80008000, %eax
        vmovd   %eax, %xmm14
        vpbroadcastd %xmm14, %ymm14             // the flipped 0
1:      tree_ymm %ymm8
        step_ymm
        .rept   3
        tree_ymm %ymm9
        vpminsw %ymm9, %ymm8, %ymm8
        step_ymm
        .endr
        vpcmpeqw %ymm14, %ymm8, %ymm8
        vpmovmskb %ymm8, %eax
        test    %eax, %eax
        jnz     2f
        dec     %rdi
        jnz     1b
2:      vzeroupper
        ret
        .size   bench_floor_avx2, .-bench_floor_avx2

// The same with two-operand instructions (SSE2), where a minimum of two vectors still in flight
// takes a copy first. The first step's tree into register 8: 4 copies and 7 minima.
        .macro  tree_xmm
        movdqa  %xmm0, %xmm8
        pminsw  %xmm1, %xmm8
        movdqa  %xmm2, %xmm10
        pminsw  %xmm3, %xmm10
        movdqa  %xmm4, %xmm11
        pminsw  %xmm5, %xmm11
        movdqa  %xmm6, %xmm12
        pminsw  %xmm7, %xmm12
        pminsw  %xmm10, %xmm8
        pminsw  %xmm12, %xmm11
        pminsw  %xmm11, %xmm8
        .endm

// A later step's folded into register 8, one vector straight into it: 3 copies and 8 minima.
        .macro  fold_xmm
        pminsw  %xmm7, %xmm8
        movdqa  %xmm0, %xmm9
        pminsw  %xmm1, %xmm9
        movdqa  %xmm2, %xmm10
        pminsw  %xmm3, %xmm10
        movdqa  %xmm4, %xmm11
        pminsw  %xmm5, %xmm11
        pminsw  %xmm6, %xmm9
        pminsw  %xmm10, %xmm9
        pminsw  %xmm11, %xmm9
        pminsw  %xmm9, %xmm8
        .endm

        .macro  step_xmm
        .irp    v, 0, 1, 2, 3, 4, 5, 6, 7
        psubw   %xmm13, %xmm\v
        .endr
        .endm

// sse2: 8 vectors of 8 words in flight, 4 steps a chunk of 256 candidates: 13 copies, 31 minima,
// 32 subtractions, one compare and its byte mask.
        .globl  bench_floor_sse2
        .type   bench_floor_sse2, @function
bench_floor_sse2:
        mov     $0x00010001, %eax
        movd    %eax, %xmm0
        pshufd  $0, %xmm0, %xmm0
        .irp    v, 1, 2, 3, 4, 5, 6, 7
        movdqa  %xmm0, %xmm\v
        .endr
        pxor    %xmm13, %xmm13                  // the step
        mov     $0x80008000, %eax
        movd    %eax, %xmm14
        pshufd  $0, %xmm14, %xmm14              // the flipped 0
1:      tree_xmm
        step_xmm
        .rept   3
        fold_xmm
        step_xmm
        .endr
        pcmpeqw %xmm14, %xmm8
        pmovmskb %xmm8, %eax
        test    %eax, %eax
        jnz     2f
        dec     %rdi
        jnz     1b
2:      ret
        .size   bench_floor_sse2, .-bench_floor_sse2

        .section .note.GNU-stack, "", @progbits
