// surfcoef: BEM coefficient matrices of a nested-surface volume conductor.
#include "engine/bem_engine.h"

int main(int argc, char** argv) { return surfcoefMain(argc, argv); }
