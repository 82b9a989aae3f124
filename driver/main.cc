/*
 * Passes the command line to `run` and returns its status unchanged.
 */
#include "driver/run.h"

int main(int argc, char** argv) {
  return morva::run(argc, argv);
}
