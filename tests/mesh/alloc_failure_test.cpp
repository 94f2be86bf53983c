// The counting replacement of array new behind alloc_failure.h, and a check
// that it fails exactly the armed allocation.
#include "mesh/alloc_failure.h"

#include <gtest/gtest.h>

#include <new>

namespace {

int allocationsBeforeFailure = -1;  // -1: disarmed
bool armedAllocationFailed = false;

}  // namespace

void failArrayAllocationAfter(int skip) {
  allocationsBeforeFailure = skip;
  armedAllocationFailed = false;
}

bool endArrayAllocationFailure() {
  allocationsBeforeFailure = -1;
  return armedAllocationFailed;
}

namespace {

// Storage for both forms of array new: null when it is the armed allocation
// or when the allocator refuses. It comes from the non-throwing scalar
// operator new and goes back to scalar operator delete, so the sanitizers see
// matching pairs and refuse a huge request by returning null.
void* arrayStorage(std::size_t size) {
  if (allocationsBeforeFailure == 0) {
    allocationsBeforeFailure = -1;
    armedAllocationFailed = true;
    return nullptr;
  }
  if (allocationsBeforeFailure > 0) --allocationsBeforeFailure;
  return ::operator new(size, std::nothrow);
}

}  // namespace

void* operator new[](std::size_t size) {
  void* storage = arrayStorage(size);
  if (!storage) throw std::bad_alloc();
  return storage;
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return arrayStorage(size);
}

void operator delete[](void* p) noexcept { ::operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { ::operator delete(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { ::operator delete(p); }

namespace {

// Out of line, so that the compiler cannot drop an allocation whose storage
// is never used.
[[gnu::noinline]] int* allocateNothrow() { return new (std::nothrow) int[4]; }
[[gnu::noinline]] int* allocate() { return new int[4]; }
[[gnu::noinline]] void release(int* p) { delete[] p; }

TEST(ArrayAllocationFailure, FailsOnlyTheArmedAllocationInBothForms) {
  failArrayAllocationAfter(1);
  int* first = allocateNothrow();
  int* second = allocateNothrow();
  int* third = allocateNothrow();
  EXPECT_TRUE(endArrayAllocationFailure());
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(second, nullptr);
  EXPECT_NE(third, nullptr);
  release(first);
  release(third);

  failArrayAllocationAfter(0);
  EXPECT_THROW(allocate(), std::bad_alloc);
  EXPECT_TRUE(endArrayAllocationFailure());
  failArrayAllocationAfter(5);
  release(allocate());
  EXPECT_FALSE(endArrayAllocationFailure());
}

}  // namespace
