/* A .COM image: one segment, loaded at offset 100h after the PSP, code first. */
OUTPUT_FORMAT(binary)
ENTRY(_start)

/* The stack shares the segment: keep this much free below its top. */
stack_reserve = 0x1000;

SECTIONS
{
  . = 0x100;
  .text : { *(.text.start) *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  .data : { *(.data .data.*) }
  /* The programs have no dynamic initialisers; the entry code would not run any. */
  .init_array : { *(.init_array .init_array.* .ctors .ctors.*) }
  ASSERT(SIZEOF(.init_array) == 0, "static constructors are not supported in a .COM program")
  __image_end = .;
  .bss (NOLOAD) : { __bss_start = .; *(.bss .bss.* COMMON) __bss_end = .; }
  ASSERT(__bss_end + stack_reserve <= 0x10000,
         "code, data and stack do not fit in one 64K segment")
  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.debug*) }
}

/* The program's command line in the PSP: a length byte, then the text. */
psp_command_tail = 0x80;
