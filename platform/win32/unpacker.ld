/* The unpacker linked on its own: its entry first, all its code and constant
 * data in one section, the block's label last (unpacker_entry.S), and
 * nothing writable (compact_pe.py --unpacker refuses an unpacker with
 * writable data, imports or relocations). */
SECTIONS
{
  . = SIZEOF_HEADERS;
  . = ALIGN(__section_alignment__);
  .text __image_base__ + ( __section_alignment__ < 0x1000 ? . : __section_alignment__ ) : SUBALIGN(1)
  {
    KEEP (*(.unpack$a))
    *(.text)
    *(SORT(.text$*))
    *(.text.*)
    *(.rdata)
    *(SORT(.rdata$*))
    KEEP (*(.unpack$z))
  }
  .data BLOCK(__section_alignment__) :
  {
    *(.data)
    *(.data$*)
    *(.bss)
    *(COMMON)
  }
  /DISCARD/ :
  {
    *(.debug$S)
    *(.debug$T)
    *(.debug$F)
    *(.drectve)
    *(.note.GNU-stack)
    *(.eh_frame*)
    *(.pdata*)
    *(.xdata*)
  }
  .reloc BLOCK(__section_alignment__) :
  {
    *(.reloc)
  }
}
