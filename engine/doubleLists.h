// doubleLists.h - ZO_Dlist, a doubly linked list that owns its nodes.
//
// The engine keeps every set of pixel positions (candidates, survivors,
// solutions) in one of these lists, always worked from the head:
//   - stack:    prepend() pushes, getHead() peeks, get() pops;
//               getTail() peeks at the other end;
//   - record:   prepend() only (the newest element is read first);
//   - snapshot: operator= copies, toArray() copies into a plain array.
//
// Elements are copied in and out by value. T must be default-constructible
// and copy-assignable.
//
// Node storage: nodes come from blocks owned by the list (the blocks double
// in size, up to a limit) and removed nodes go to the list's free chain for
// reuse, so a list that is emptied and refilled, as the searches do with
// their row, column and solution lists, makes no heap allocation once it has
// grown. A list that becomes empty while holding more than kKeep nodes
// returns its blocks to the heap; the destructor releases everything.
#ifndef ZO_DOUBLELISTS_H
#define ZO_DOUBLELISTS_H

#include "ZO_check.h"

#include <utility>

template <class T>
class ZO_Dlist;

template <class T>
class ZO_Dnode {
 public:
  ZO_Dnode() : next(nullptr), prev(nullptr), info() {}
  explicit ZO_Dnode(const T& obj) : next(nullptr), prev(nullptr), info(obj) {}

 protected:
  ZO_Dnode* next;  // toward the tail; null at the tail
  ZO_Dnode* prev;  // toward the head; null at the head
  T info;

  friend class ZO_Dlist<T>;
};

template <class T>
class ZO_Dlist {
 public:
  ZO_Dlist() : head(nullptr), tail(nullptr), len(0) {}
  ZO_Dlist(const ZO_Dlist& l) : ZO_Dlist() { copy_from(l); }
  ~ZO_Dlist() { release(); }

  // Adds a copy of obj before the head; it becomes the new head.
  void prepend(const T& obj) {
    Node* n = new_node(obj);
    n->next = head;
    if (head)
      head->prev = n;
    else
      tail = n;
    head = n;
    ++len;
  }

  // Adds a copy of obj after the tail; it becomes the new tail.
  void append(const T& obj) {
    Node* n = new_node(obj);
    n->prev = tail;
    if (tail)
      tail->next = n;
    else
      head = n;
    tail = n;
    ++len;
  }

  // Removes the head element into obj. On an empty list obj is left
  // unchanged; a list with no head but a non-zero length is a broken
  // invariant and stops the program (ZO_CHECK, in every build).
  void get(T& obj) {
    if (!head) {
      ZO_CHECK(len == 0);
      return;
    }
    Node* n = head;
    head = n->next;
    if (head) head->prev = nullptr;
    obj = n->info;
    free_node(n);
    if (--len == 0) {
      tail = nullptr;
      if (capacity > kKeep) release();
    }
  }

  // Copies the head element into obj; obj is unchanged on an empty list.
  void getHead(T& obj) const {
    if (head) obj = head->info;
  }

  // Copies the tail element into obj; obj is unchanged on an empty list.
  void getTail(T& obj) const {
    if (tail) obj = tail->info;
  }

  // Returns a new array of length() elements in head-to-tail order and sets
  // n to length(). The caller releases it with delete[] (also when n is 0).
  T* toArray(int& n) const {
    n = len;
    T* a = new T[n];
    int i = 0;
    for (const Node* p = head; p && i < n; p = p->next) a[i++] = p->info;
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
    for (const Node* p = head; p; p = p->next) f(p->info);
  }

  // Exchanges the contents (elements, order and node storage) of the two
  // lists without copying or allocating.
  void swap(ZO_Dlist& l) {
    std::swap(head, l.head);
    std::swap(tail, l.tail);
    std::swap(len, l.len);
    std::swap(spare, l.spare);
    std::swap(blocks, l.blocks);
    std::swap(blockSize, l.blockSize);
    std::swap(capacity, l.capacity);
  }

 protected:
  typedef ZO_Dnode<T> Node;

  // Empties the list. The nodes go to the free chain for reuse.
  void delete_nodes() {
    if (head) {
      tail->next = spare;
      spare = head;
    }
    head = tail = nullptr;
    len = 0;
    if (capacity > kKeep) release();
  }

  Node* head;
  Node* tail;
  int len;

 private:
  enum { kFirstBlock = 8, kLargestBlock = 4096, kKeep = 16384 };

  // Frees every block; the list must hold no node (or be going away).
  void release() {
    while (blocks) {
      Node* older = blocks->next;
      delete[] blocks;
      blocks = older;
    }
    head = tail = spare = nullptr;
    len = 0;
    capacity = 0;
    blockSize = kFirstBlock;
  }

  void copy_from(const ZO_Dlist& l) {
    for (const Node* p = l.head; p; p = p->next) append(p->info);
  }

  Node* new_node(const T& obj) {
    Node* n = spare ? spare : grow();
    spare = n->next;
    n->next = n->prev = nullptr;
    n->info = obj;
    return n;
  }

  void free_node(Node* n) {
    n->next = spare;
    spare = n;
  }

  // Allocates a block of nodes; its first node only links the blocks
  // (through next), the others go to the free chain. Called on an empty
  // free chain; returns the chain's new head.
  Node* grow() {
    Node* b = new Node[blockSize + 1];
    b->next = blocks;
    blocks = b;
    for (int i = blockSize; i >= 1; --i) {
      b[i].next = spare;
      spare = &b[i];
    }
    capacity += blockSize;
    if (blockSize < kLargestBlock) blockSize *= 2;
    return &b[1];
  }

  Node* spare = nullptr;   // free chain, linked through next
  Node* blocks = nullptr;  // node blocks, linked through their first node
  int blockSize = kFirstBlock;
  long capacity = 0;  // nodes in all blocks
};

#endif  // ZO_DOUBLELISTS_H
