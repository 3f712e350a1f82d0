#pragma once

namespace kvz::initialize {
// The process entry: command line, configuration, start-up, serving, exit.
int Main(int argc, char** argv);
}
