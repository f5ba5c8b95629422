// The manual page printed by a call without arguments.
#pragma once

// One host print per row; rows are format texts, so their percent signs are
// doubled here and printed single.
void printHelp();
