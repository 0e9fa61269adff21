#pragma once

#include "control/Controller.h"
#include "control/Scenario.h"

// Runs the lines of `scenario` without a time now (before the port opens); the timed ones wait.
void RunUntimedScenarioLines(CController& controller, const ParsedScenario& scenario);
// Once the port is open: the timed lines of `scenario` start counting ticks.
void StartScenarioTimeline(CController& controller, const ParsedScenario& scenario);
