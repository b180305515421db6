/*
 * Defines the shared model flags: each starts false, and the series flag at 0 (85/86 series).
 */
#include "ModelFlags.h"

bool acModeFlag = false;
bool acDcModelFlag = false;
bool noParallelModelFlag = false;
bool parallelFlag = false;
int modelSeriesFlag = 0;
bool shortCircuitFlag = false;
