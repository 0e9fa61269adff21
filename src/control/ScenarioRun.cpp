/*
 * Splits a scenario without overlap: the loop skips timed lines, and the timeline's constructor
 * leaves out the untimed ones.
 */
#include "control/ScenarioRun.h"

void RunUntimedScenarioLines(CController& controller, const ParsedScenario& scenario) {
    for (const ScenarioLine& line : scenario.lines) {
        if (!line.atTick) {
            controller.RunScenarioLine(line, scenario.file);
        }
    }
}

void StartScenarioTimeline(CController& controller, const ParsedScenario& scenario) {
    controller.StartTimeline(CScenarioTimeline(scenario.lines), scenario.file);
}
