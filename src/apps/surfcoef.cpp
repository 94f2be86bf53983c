// surfcoef: BEM coefficient matrices of a nested-surface volume conductor.
#include "distributed/process_group.h"
#include "engine/bem_engine.h"

int main(int argc, char** argv) {
  startProcessGroup(argc, argv);
  const int status = surfcoefMain(argc, argv);
  finishProcessGroup();
  return status;
}
