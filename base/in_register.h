// A pointer the compiler must keep in a register: for a procedure that uses
// several fields of a module's record, or several places of one buffer.
// Left as a constant, each use would carry the whole address, and on
// 32-bit x86 a relocation with it; from the register each field lies at a
// small displacement (one byte within 127 bytes of the pointer) and the
// uses cost one relocation in all.
#pragma once

// A value the compiler must take as unknown where it is used: kept in a
// register, neither folded into a constant nor its uses copied apart.
template <typename T>
T Opaque(T value)
{
    asm("" : "+r"(value));
    return value;
}

template <typename T>
T* InRegister(T* object)
{
    return Opaque(object);
}
