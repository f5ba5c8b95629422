// The manual page of ravlo_kde, printed by a call without arguments.
#pragma once

void printKdeHelp();
