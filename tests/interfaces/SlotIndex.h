// Reading the table position of an interface operation from C++ itself.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>

// Under the Itanium C++ ABI a pointer to a virtual member function holds one
// plus the byte offset of its entry in the table, and a this-adjustment of 0.
template <class MemberFunction> std::optional<size_t> SlotOf(MemberFunction function)
{
    struct Representation {
        uintptr_t pointer;
        ptrdiff_t adjustment;
    };
    static_assert(sizeof(MemberFunction) == sizeof(Representation));
    Representation r;
    std::memcpy(&r, &function, sizeof r);
    if ((r.pointer & 1) == 0 || r.adjustment != 0)
        return std::nullopt; // not a virtual function of a primary table
    return (r.pointer - 1) / sizeof(void*);
}

// The number of slots of an interface: where a derived interface's first
// own operation lands.
template <class Interface> struct NextSlotProbe : Interface {
    virtual void NextSlot() = 0;
};

template <class Interface> size_t SlotCount() { return SlotOf(&NextSlotProbe<Interface>::NextSlot).value_or(SIZE_MAX); }

struct SlotCase {
    const char* name;
    std::optional<size_t> actual;
    size_t expected;
};

#define SLOT(Interface, operation, position)                                                                           \
    SlotCase { #Interface "::" #operation, SlotOf(&Interface::operation), position }

inline void ExpectSlots(std::initializer_list<SlotCase> cases)
{
    for (const SlotCase& c : cases) {
        ASSERT_TRUE(c.actual.has_value()) << c.name << " is not virtual";
        EXPECT_EQ(*c.actual, c.expected) << c.name;
    }
}
