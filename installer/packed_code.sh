#!/bin/bash
# packed_code.sh COMPILER ARGUMENTS...: compiles as the compiler would, but
# with every procedure's section aligned to a byte instead of to four.
#
# With one section per procedure, the assembler aligns each code section
# to 4 bytes and pads its end with zeros to that alignment, and the linker
# keeps every procedure at such a boundary: on average 1.5 bytes between
# any two procedures, about 260 bytes of the 32-bit program's code. The
# compiler has no word for a section's alignment, the assembler has one
# (a digit among the section's flags: "x0", 2^0), so this launcher lets
# the compiler write assembly, puts the digit on each code section and
# assembles that. A procedure that asks for more alignment within its
# section (a loop compiled for speed) still gets it: the assembler raises
# the section's alignment to the largest it meets.
set -euo pipefail
args=("$@")
object=
for ((i = 1; i < ${#args[@]}; i++)); do
    if [ "${args[i]}" = -o ]; then
        object=${args[i + 1]}
        args[i + 1]=$object.s
    fi
done
[ -n "$object" ] || exec "$@"
"${args[@]}" -S
sed -E 's/^(\t\.section\t\.text\$[^,]*,"x)"$/\10"/' "$object.s" >"$object.packed.s"
"${args[0]}" -c -x assembler "$object.packed.s" -o "$object"
rm -f "$object.s" "$object.packed.s"
