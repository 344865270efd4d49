// Doubly linked circular lists whose heads and links live in records shared with other
// drivers: two pointers, forward then back; an empty list's links point at its own head.
#pragma once

#include <cstddef>

struct ListEntry {
  ListEntry* ForwardLink;
  ListEntry* BackLink;
};
static_assert(sizeof(ListEntry) == 16);

inline void ListInitialize(ListEntry* Head) {
  Head->ForwardLink = Head;
  Head->BackLink = Head;
}

inline bool ListIsEmpty(const ListEntry* Head) { return Head->ForwardLink == Head; }

inline void ListInsertTail(ListEntry* Head, ListEntry* Entry) {
  Entry->ForwardLink = Head;
  Entry->BackLink = Head->BackLink;
  Head->BackLink->ForwardLink = Entry;
  Head->BackLink = Entry;
}

inline void ListRemove(ListEntry* Entry) {
  Entry->BackLink->ForwardLink = Entry->ForwardLink;
  Entry->ForwardLink->BackLink = Entry->BackLink;
  Entry->ForwardLink = Entry;
  Entry->BackLink = Entry;
}

// The record that holds Entry at byte offset LinkOffset.
template <typename Record>
Record* ListRecord(ListEntry* Entry, std::size_t LinkOffset) {
  return reinterpret_cast<Record*>(reinterpret_cast<unsigned char*>(Entry) - LinkOffset);
}
