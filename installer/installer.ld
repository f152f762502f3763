/* The installer program's sections. Each section is padded to the file
   alignment (512 bytes) in the file, and each takes 40 bytes of the
   headers, so the program has as few as its protections allow: the code,
   its read-only data (the settings block among them) and the import
   tables in one read-only section; initialised variables, of which the
   program has none (its library is built so), so that the section is
   left out; the zero-filled variables, which take no room in the file;
   the resources, which a builder rewrites (the author's icon and version)
   and so must stand alone, followed by nothing but the relocations,
   which a step after the link moves into the code section's padding
   (installer/relocations_into_code.py). Nothing else is linked in: the
   program has no C runtime, no constructors, no exception or unwind
   tables and no thread-local storage. */

SECTIONS
{
  .text __image_base__ + __section_alignment__ :
  {
    *(.text) *(SORT(.text$*)) *(.text.*)
    *(.rdata) *(SORT(.rdata$*)) *(.rodata) *(.rodata.*)
    /* The import tables, in the order the loader reads them. Each
       import library gives a DLL's part in members whose names sort into
       head, entries and tail; SORT keeps them so. Directory entries ($2),
       the terminating entry ($3) and one more zero entry, the address
       tables ($5), hints and names ($6), the DLL names ($7). The linker
       writes the import directory and the address table's directory from
       the symbols named after the parts (as addresses relative to the
       image), or, without them, from a section named .idata, which this
       program does not have. The loader makes the address tables writable
       while it fills them in.
       The lookup tables ($4) are left out: they are copies of the address
       tables as the file holds them, kept for programs whose address
       tables were filled in ahead of time (bound), which this one never
       is. Their place in each directory entry is 0, and a loader that
       finds 0 there reads the names from the address table (330 bytes
       less). */
    ".idata$2" = ABSOLUTE(.) - __image_base__;
    KEEP(SORT(*)(.idata$2))
    KEEP(SORT(*)(.idata$3))
    LONG(0) LONG(0) LONG(0) LONG(0) LONG(0)
    ".idata$4" = ABSOLUTE(.) - __image_base__;
    ".idata$5" = ABSOLUTE(.) - __image_base__;
    KEEP(SORT(*)(.idata$5))
    ".idata$6" = ABSOLUTE(.) - __image_base__;
    KEEP(SORT(*)(.idata$6))
    KEEP(SORT(*.a:*t.o)(.idata$7))
  }
  .data BLOCK(__section_alignment__) :
  {
    *(.data) *(.data$*) *(.data.*)
  }
  .bss BLOCK(__section_alignment__) :
  {
    *(.bss) *(.bss$*) *(.bss.*) *(COMMON)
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
    *(.idata$4) *(.idata$7) *(.eh_frame*) *(.pdata*) *(.xdata*) *(.debug*) *(.comment)
  }
}
