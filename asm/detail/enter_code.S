// qm_enter_generated_code(code, counter, dataBlock): the one way into generated code.
// Generated code takes the sample counter in ecx/rcx and the data block in edx/rdx and
// may change any register, so this saves every register that either the System V or
// the Windows x64 convention expects a callee to preserve.
#if defined(__x86_64__)
// The registers the System V convention expects a callee to keep, with their unwind notes.
.macro SAVE_SYSV_CALLEE
        push    %rbx
        .cfi_adjust_cfa_offset 8
        push    %rbp
        .cfi_adjust_cfa_offset 8
        push    %r12
        .cfi_adjust_cfa_offset 8
        push    %r13
        .cfi_adjust_cfa_offset 8
        push    %r14
        .cfi_adjust_cfa_offset 8
        push    %r15
        .cfi_adjust_cfa_offset 8
.endm
.macro RESTORE_SYSV_CALLEE
        pop     %r15
        .cfi_adjust_cfa_offset -8
        pop     %r14
        .cfi_adjust_cfa_offset -8
        pop     %r13
        .cfi_adjust_cfa_offset -8
        pop     %r12
        .cfi_adjust_cfa_offset -8
        pop     %rbp
        .cfi_adjust_cfa_offset -8
        pop     %rbx
        .cfi_adjust_cfa_offset -8
.endm
        .text
        .globl  qm_enter_generated_code
        .hidden qm_enter_generated_code
        .type   qm_enter_generated_code, @function
qm_enter_generated_code:
        .cfi_startproc
        SAVE_SYSV_CALLEE
        push    %rdi
        .cfi_adjust_cfa_offset 8
        push    %rsi
        .cfi_adjust_cfa_offset 8
        sub     $8, %rsp                # the call below sees a 16-byte aligned stack
        .cfi_adjust_cfa_offset 8
        mov     %rdi, %rax
        mov     %rsi, %rcx
        # rdx already holds the data block
        call    *%rax
        add     $8, %rsp
        .cfi_adjust_cfa_offset -8
        pop     %rsi
        .cfi_adjust_cfa_offset -8
        pop     %rdi
        .cfi_adjust_cfa_offset -8
        RESTORE_SYSV_CALLEE
        ret
        .cfi_endproc
        .size   qm_enter_generated_code, .-qm_enter_generated_code

// qm_run_generated_samples(run): a run of samples entered once. Per sample the code
// is called with the counter and the data block, then each route moves the float at
// its source (0 for none) into its target at the run's index, replacing or adding.
// The loop keeps the run, the counter, the index and the samples left in r12-r15:
// generated code never names r8-r15 (the assembler knows the eight first registers
// only) and the functions it calls keep r12-r15 as the convention asks, so they come
// back from each call as they went in, and the loop carries no value through memory.
// The counter and the index go back into the run at the end. Where the code has a
// sample loop of its own, the run enters it once with the same registers; it returns
// 0 when it ran every sample, or declines (non-zero) before running any. Layout: see
// CGeneratedRun in asm/AsmFault.h.
        .globl  qm_run_generated_samples
        .hidden qm_run_generated_samples
        .type   qm_run_generated_samples, @function
qm_run_generated_samples:
        .cfi_startproc
        SAVE_SYSV_CALLEE
        sub     $8, %rsp                # the call below sees a 16-byte aligned stack
        .cfi_adjust_cfa_offset 8
        mov     %rdi, %r12              # the run
        mov     8(%rdi), %r13d          # counter
        mov     24(%rdi), %r14          # index
        mov     32(%rdi), %r15          # count
        test    %r15, %r15
        jle     5f
        mov     64(%r12), %rax          # the code's own loop
        test    %rax, %rax
        jz      1f
        call    *%rax
        test    %eax, %eax
        jz      5f
1:      mov     %r13d, %ecx             # counter, zero-extended
        mov     16(%r12), %rdx          # data block
        call    *0(%r12)                # code
        mov     40(%r12), %rsi          # routes
        mov     48(%r12), %r8           # route count
        mov     56(%r12), %r10d         # replace
        test    %r8, %r8
        jz      4f
2:      xorps   %xmm0, %xmm0
        mov     0(%rsi), %r11           # source
        test    %r11, %r11
        jz      3f
        movss   (%r11), %xmm0
3:      mov     8(%rsi), %r11           # target
        test    %r10d, %r10d
        jnz     6f
        addss   (%r11,%r14,4), %xmm0
6:      movss   %xmm0, (%r11,%r14,4)
        add     $16, %rsi
        dec     %r8
        jnz     2b
4:      inc     %r13d
        inc     %r14
        dec     %r15
        jnz     1b
5:      mov     %r13d, 8(%r12)
        mov     %r14, 24(%r12)
        movq    $0, 32(%r12)
        add     $8, %rsp
        .cfi_adjust_cfa_offset -8
        RESTORE_SYSV_CALLEE
        ret
        .cfi_endproc
        .size   qm_run_generated_samples, .-qm_run_generated_samples
#elif defined(__i386__)
        .text
        .globl  qm_enter_generated_code
        .hidden qm_enter_generated_code
        .type   qm_enter_generated_code, @function
# cdecl in; generated code is entered as fastcall (ecx, edx, no stack arguments).
qm_enter_generated_code:
        push    %ebp
        push    %ebx
        push    %esi
        push    %edi
        mov     20(%esp), %eax          # code
        mov     24(%esp), %ecx          # counter
        mov     28(%esp), %edx          # data block
        call    *%eax
        pop     %edi
        pop     %esi
        pop     %ebx
        pop     %ebp
        ret
        .size   qm_enter_generated_code, .-qm_enter_generated_code
#else
#error "unsupported processor"
#endif
        .section .note.GNU-stack,"",@progbits
