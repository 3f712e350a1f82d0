#include "initialize/run.h"

namespace kvz::initialize {
int Main(int, char**) { return 0; }
}
