#include "src/lib/app.h"

int main() { kestrane::run_app(); }
