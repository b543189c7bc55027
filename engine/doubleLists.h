// doubleLists.h - ZO_Dlist, a doubly linked list that owns its nodes.
//
// The engine keeps its solutions in these lists (the ABF search's
// candidates and survivors are bits, ABFlines), always worked from the head:
//   - stack:    prepend() pushes, getHead() peeks, get() pops;
//               getTail() peeks at the other end;
//   - record:   prepend() only (the newest element is read first);
//   - snapshot: operator= copies, toArray() copies into a plain array.
//
// Elements are copied in and out by value. T must be trivially copyable
// (the engine's lists hold Vect2D).
//
// Node storage: the nodes live in one array owned by the list, which doubles
// when full, and removed nodes go to the list's free chain for reuse, so a
// list that is emptied and refilled, as the searches do with their solution
// lists, makes no heap allocation once it has grown. A
// list that becomes empty while holding more than kKeep nodes returns its
// array to the heap, unless keepNodes(true) asked it to keep the array for
// the next fill (a list refilled target after target); the destructor
// releases everything. An array that would pass 256 KiB goes to 2 MiB at
// once, advised onto huge pages (a Growing ZO_LargeBuffer): a list of a million
// positions touches 4,000 fresh pages otherwise.
//
// Nodes link through their 32-bit places in the array rather than through
// pointers: a node of two ints is 16 bytes instead of 24, a third less
// memory for a search whose every position is a candidate and a solution
// (16.5 million nodes per list on a 4096 x 4096 one-colour pair). A large
// array is a mapping of its own that grows by moving pages, not by copying
// them (see grow()).
#ifndef ZO_DOUBLELISTS_H
#define ZO_DOUBLELISTS_H

#include "ZO_check.h"
#include "ZO_largeBuffer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

template <class T>
class ZO_Dlist {
 public:
  ZO_Dlist() : head(kNil), tail(kNil), len(0) {}
  ZO_Dlist(const ZO_Dlist& l) : ZO_Dlist() { copy_from(l); }
  ~ZO_Dlist() { release(); }

  // Adds a copy of obj before the head; it becomes the new head.
  void prepend(const T& obj) {
    const Index i = new_node(obj);
    at(i).next = head;
    if (head != kNil)
      at(head).prev = i;
    else
      tail = i;
    head = i;
    ++len;
  }

  // Adds a copy of obj after the tail; it becomes the new tail.
  void append(const T& obj) {
    const Index i = new_node(obj);
    at(i).prev = tail;
    if (tail != kNil)
      at(tail).next = i;
    else
      head = i;
    tail = i;
    ++len;
  }

  // Removes the head element into obj. On an empty list obj is left
  // unchanged; a list with no head but a non-zero length is a broken
  // invariant and stops the program (ZO_CHECK, in every build).
  void get(T& obj) {
    if (head == kNil) {
      ZO_CHECK(len == 0);
      return;
    }
    const Index i = head;
    Node& n = at(i);
    head = n.next;
    if (head != kNil) at(head).prev = kNil;
    obj = n.info;
    free_node(i);
    if (--len == 0) {
      tail = kNil;
      if (capacity > kKeep && !keep) release();
    }
  }

  // Copies the head element into obj; obj is unchanged on an empty list.
  void getHead(T& obj) const {
    if (head != kNil) obj = at(head).info;
  }

  // Copies the tail element into obj; obj is unchanged on an empty list.
  void getTail(T& obj) const {
    if (tail != kNil) obj = at(tail).info;
  }

  // Returns a new array of length() elements in head-to-tail order and sets
  // n to length(). The caller releases it with delete[] (also when n is 0).
  T* toArray(int& n) const {
    n = len;
    T* a = new T[n];
    int k = 0;
    for (Index i = head; i != kNil && k < n; i = at(i).next) a[k++] = at(i).info;
    return a;
  }

  // Replaces the contents by copies of l's elements, in l's order.
  // Assigning a list to itself leaves it unchanged.
  void operator=(const ZO_Dlist& l) {
    if (&l == this) return;
    delete_nodes();
    copy_from(l);
  }

  int length() const { return len; }
  bool empty() const { return len == 0; }
  void clear() { delete_nodes(); }

  // Calls f(element) for each element, head to tail, without copying the
  // list.
  template <class F>
  void forEach(F f) const {
    for (Index i = head; i != kNil; i = at(i).next) f(at(i).info);
  }

  // With keep set, a list that becomes empty keeps its node array however
  // large, so that refilling it allocates and touches nothing new; shrink()
  // or the destructor gives it back. Off by default.
  void keepNodes(bool on) { keep = on; }
  // Gives the node array back when the list is empty.
  void shrink() {
    if (len == 0) release();
  }

  // Exchanges the contents (elements, order and node storage) of the two
  // lists without copying or allocating; each list keeps its keepNodes().
  void swap(ZO_Dlist& l) {
    std::swap(head, l.head);
    std::swap(tail, l.tail);
    std::swap(len, l.len);
    std::swap(spare, l.spare);
    std::swap(store, l.store);
    std::swap(capacity, l.capacity);
  }

 protected:
  // A node's place in the list's node array; kNil ends a chain.
  typedef std::uint32_t Index;
  static constexpr Index kNil = ~Index(0);

  // Empties the list. The nodes go to the free chain for reuse.
  void delete_nodes() {
    if (head != kNil) {
      at(tail).next = spare;
      spare = head;
    }
    head = tail = kNil;
    len = 0;
    if (capacity > kKeep && !keep) release();
  }

  Index head;
  Index tail;
  int len;

 private:
  static_assert(std::is_trivially_copyable<T>::value,
                "list elements are moved with realloc, memcpy and mremap");
  struct Node {
    Index next;  // toward the tail; kNil at the tail
    Index prev;  // toward the head; kNil at the head
    T info;
  };
  enum { kFirstSize = 8, kKeep = 16384 };

  Node& at(Index i) { return store.as<Node>()[i]; }
  const Node& at(Index i) const { return store.as<Node>()[i]; }

  // Frees the node array; the list must hold no node (or be going away).
  void release() {
    store.reset();
    head = tail = spare = kNil;
    len = 0;
    capacity = 0;
  }

  void copy_from(const ZO_Dlist& l) {
    for (Index i = l.head; i != kNil; i = l.at(i).next) append(l.at(i).info);
  }

  Index new_node(const T& obj) {
    if (spare == kNil) grow();
    const Index i = spare;
    Node& n = at(i);
    spare = n.next;
    n.next = n.prev = kNil;
    n.info = obj;
    return i;
  }

  void free_node(Index i) {
    at(i).next = spare;
    spare = i;
  }

  // Doubles the node array and puts the new nodes on the free chain (called
  // on an empty chain). Out of memory, or past the places a 32-bit number
  // can name: throws std::bad_alloc and the list is as it was.
  //
  // Below an eighth of a huge page the array is the C library's
  // (realloc). From there on it is a mapping of its own of at least a huge
  // page, advised onto huge pages, that
  // grows by mremap: the kernel moves the pages instead of copying them (a
  // realloc off the main thread copies the whole array at every doubling).
  void grow() {
    Index larger = capacity ? 2 * capacity : Index(kFirstSize);
    if (capacity > (kNil - 1) / 2) throw std::bad_alloc();
    // From an eighth of a huge page, the array goes straight to a whole
    // one: its first touch makes 2 MiB at once, where the doublings up to
    // it would have made (and copied) some 450 more small pages.
    if (!store.mapped() && size_t(larger) * sizeof(Node) >= ZO_hugePageBytes / 8)
      larger = std::max(larger, Index(ZO_hugePageBytes / sizeof(Node)));
    store.grow(size_t(larger) * sizeof(Node));
    Node* const nodes = store.as<Node>();
    for (Index k = larger; k-- > capacity;) {
      nodes[k].next = spare;
      spare = k;
    }
    capacity = larger;
  }

  Index spare = kNil;  // free chain, linked through next
  // capacity nodes, in use or on the free chain
  ZO_LargeBuffer store = ZO_LargeBuffer::growing();
  Index capacity = 0;
  bool keep = false;  // see keepNodes()
};

#endif  // ZO_DOUBLELISTS_H
