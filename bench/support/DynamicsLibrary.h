// A program's database and content folder holding the line-up tests' song with its dynamics
// sections, for the benchmarks that drive the playing screen of a started program.
#pragma once

#include "support/ScreenBench.h"

bool MakeDynamicsLibrary(const BenchProgram& program);
