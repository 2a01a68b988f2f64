// qm_test_enter_with_sentinels(entry, counter, block, results): enters generated code
// through the engine's entry with known values in every register that a caller may
// expect to keep, and stores what those registers hold afterwards: results[0] rbx,
// [1] rsi, [2] rdi, [3]-[6] r12-r15, [7] xmm6 low, [8] xmm7 low. rsi and rdi carry
// the entry's own arguments, so they must come back as they went in.
#if defined(__x86_64__)
        .text
        .globl  qm_test_enter_with_sentinels
        .type   qm_test_enter_with_sentinels, @function
qm_test_enter_with_sentinels:
        push    %rbx
        push    %rbp
        push    %r12
        push    %r13
        push    %r14
        push    %r15
        push    %rcx                    # results
        movabs  $0x1111111111111111, %rbx
        movabs  $0x1212121212121212, %r12
        movabs  $0x1313131313131313, %r13
        movabs  $0x1414141414141414, %r14
        movabs  $0x1515151515151515, %r15
        movabs  $0x6666666666666666, %rax
        movq    %rax, %xmm6
        movabs  $0x7777777777777777, %rax
        movq    %rax, %xmm7
        call    qm_enter_generated_code
        pop     %rcx
        mov     %rbx, 0(%rcx)
        mov     %rsi, 8(%rcx)
        mov     %rdi, 16(%rcx)
        mov     %r12, 24(%rcx)
        mov     %r13, 32(%rcx)
        mov     %r14, 40(%rcx)
        mov     %r15, 48(%rcx)
        movq    %xmm6, 56(%rcx)
        movq    %xmm7, 64(%rcx)
        pop     %r15
        pop     %r14
        pop     %r13
        pop     %r12
        pop     %rbp
        pop     %rbx
        ret
        .size   qm_test_enter_with_sentinels, .-qm_test_enter_with_sentinels
#endif
        .section .note.GNU-stack,"",@progbits
