// The manual page of ravlo_bandwidth, printed by a call without arguments.
#pragma once

void printBandwidthHelp();
