/* The installer program's sections. Each section is padded to the file
   alignment (512 bytes) in the file, so the program has as few as its
   protections allow: the code and its read-only data in one read-only
   section; the settings block and the other initialised variables; the
   zero-filled variables, which take no room in the file; the import
   tables; the resources; the relocations. Nothing else is
   linked in: the program has no C runtime, no constructors, no exception
   or unwind tables and no thread-local storage. */

SECTIONS
{
  .text __image_base__ + __section_alignment__ :
  {
    *(.text) *(SORT(.text$*)) *(.text.*)
    *(.rdata) *(SORT(.rdata$*)) *(.rodata) *(.rodata.*)
  }
  .data BLOCK(__section_alignment__) :
  {
    *(.data) *(.data$*) *(.data.*)
  }
  .bss BLOCK(__section_alignment__) (NOLOAD) :
  {
    *(.bss) *(.bss$*) *(.bss.*) *(COMMON)
  }
  /* The import tables, in the order the loader reads them, in a section
     of their own: the linker finds the import directory by the section's
     name. Each import library gives a DLL's part in members whose names
     sort into head, entries and tail; SORT keeps them so. Directory
     entries ($2), the terminating entry ($3) and one more zero entry, the
     lookup tables ($4), the address tables ($5), hints and names ($6), the
     DLL names ($7). */
  .idata BLOCK(__section_alignment__) :
  {
    KEEP(SORT(*)(.idata$2))
    KEEP(SORT(*)(.idata$3))
    LONG(0) LONG(0) LONG(0) LONG(0) LONG(0)
    KEEP(SORT(*)(.idata$4))
    __IAT_start__ = .;
    KEEP(SORT(*)(.idata$5))
    __IAT_end__ = .;
    KEEP(SORT(*)(.idata$6))
    KEEP(SORT(*)(.idata$7))
  }
  .rsrc BLOCK(__section_alignment__) :
  {
    *(.rsrc) *(SORT(.rsrc$*))
  }
  .reloc BLOCK(__section_alignment__) :
  {
    *(.reloc)
  }
  /DISCARD/ :
  {
    *(.eh_frame*) *(.pdata*) *(.xdata*) *(.debug*) *(.comment)
  }
}
