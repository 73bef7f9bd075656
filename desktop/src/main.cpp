/*
 * Passes the command line to run_app, then exits with 0.
 */
#include "src/lib/app.h"

int main(int argc, char** argv) {
  kestrane::run_app(argc, argv);
}
