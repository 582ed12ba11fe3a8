// Values kept at any byte address: the cells of a row block, the fields of a
// buffer shared with Java, the records of a file, an application's buffer.
// Each is one plain load or store once compiled.
#pragma once
#include <cstring>
#include <type_traits>

// The T whose bytes start at p.
template <class T>
inline T UA_Load(const void *p)
{
    static_assert(std::is_trivially_copyable<T>::value, "a value kept as its bytes");
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Writes the bytes of v at p.
template <class T>
inline void UA_Store(void *p, const T &v)
{
    static_assert(std::is_trivially_copyable<T>::value, "a value kept as its bytes");
    std::memcpy(p, &v, sizeof v);
}
