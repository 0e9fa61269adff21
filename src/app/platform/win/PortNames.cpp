/*
 * Gives Windows its fixed answer: ports count as names here.
 */
#include "app/PortNames.h"

bool PortsAreNames() { return true; }
