// Entry of a .COM program: DOS jumps to CS:0100h with CS = DS = ES = SS and SP near the top of
// the segment. The compiled code addresses the stack through ESP, so its upper half must be 0,
// and .bss, which the image does not hold, must be cleared. The linker script puts this first;
// it calls `program_entry`, which each program's entry file defines.
asm(R"(
        .section .text.start, "ax"
        .globl _start
_start:
        cld
        movzwl  %sp, %esp
        movw    $__bss_start, %di
        movw    $__bss_end, %cx
        subw    %di, %cx
        xorb    %al, %al
        rep stosb
        calll   program_entry
        movw    $0x4C00, %ax
        int     $0x21
        .text
)");
