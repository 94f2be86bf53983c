// surfsolve: potentials and magnetic fields of current dipoles on a nested-surface volume
// conductor.
#include "forward/forward_solve.h"

int main(int argc, char** argv) { return surfsolveMain(argc, argv); }
