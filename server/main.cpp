/*
 * Passes the command line to initialize::Main, whose result is the exit status.
 */
#include "initialize/run.h"

int main(int argc, char** argv) { return kvz::initialize::Main(argc, argv); }
