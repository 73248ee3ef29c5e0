// The command line's entry points for the programs and the tests: running
// it, which arguments ask for the window, the exit codes, and --check and
// --export with a number of threads given. Each header says which thread
// may call what.
#pragma once

#include "cli/check.h"
#include "cli/command_line.h"
#include "cli/export.h"
