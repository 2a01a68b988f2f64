// qm_enter_generated_code(code, counter, dataBlock): the one way into generated code.
// Generated code takes the sample counter in ecx/rcx and the data block in edx/rdx and
// may change any register, so this saves every register that either the System V or
// the Windows x64 convention expects a callee to preserve.
#if defined(__x86_64__)
        .text
        .globl  qm_enter_generated_code
        .hidden qm_enter_generated_code
        .type   qm_enter_generated_code, @function
qm_enter_generated_code:
        .cfi_startproc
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
        ret
        .cfi_endproc
        .size   qm_enter_generated_code, .-qm_enter_generated_code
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
