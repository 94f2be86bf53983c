// Makes one chosen array allocation of the test program fail, to exercise
// the mesh's handling of storage that cannot be provided. Array new of the
// whole program goes through a counting replacement (alloc_failure_test.cpp);
// it behaves like the standard one until armed.
#ifndef SURFCOEF_TESTS_MESH_ALLOC_FAILURE_H
#define SURFCOEF_TESTS_MESH_ALLOC_FAILURE_H

// Lets skip further array allocations succeed and makes the one after them
// fail: the throwing form throws std::bad_alloc, the nothrow form returns null.
void failArrayAllocationAfter(int skip);

// Disarms the failure; true when the armed allocation has failed.
bool endArrayAllocationFailure();

#endif
