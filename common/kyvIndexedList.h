#pragma once

#include <cstddef>
#include <vector>

// Indexed operations on the lists that records and controllers keep (ports,
// member drives). An index at or beyond the list is a caller's slip, not a
// reason to read or write outside the list: the getter gives a default
// element, the setter and the delete leave the list as it is, and each
// writes a debug line under `tag` that names the operation.

// Whether `index` names an element of a list of `size`; the debug line when not.
bool kyvIndexInList(std::size_t index, std::size_t size, const char* tag, const char* operation);

template <class T> T kyvListGet(const std::vector<T>& list, std::size_t index, const char* tag, const char* operation)
{
    return kyvIndexInList(index, list.size(), tag, operation) ? list[index] : T();
}

template <class T>
void kyvListSet(std::vector<T>& list, std::size_t index, const T& value, const char* tag, const char* operation)
{
    if (kyvIndexInList(index, list.size(), tag, operation))
    {
        list[index] = value;
    }
}

// The elements after `index` move down by one, keeping their order.
template <class T> void kyvListDelete(std::vector<T>& list, std::size_t index, const char* tag, const char* operation)
{
    if (kyvIndexInList(index, list.size(), tag, operation))
    {
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
    }
}
