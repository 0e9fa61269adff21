// The `status` reply: the state as one line of JSON.
#include <string>

#include "control/Controller.h"
#include "control/RiderWords.h"
#include "engine/ErgoModels.h"
#include "engine/json/JsonObject.h"

namespace {

// What the simulator holds of the rider and the load.
void EngineValues(CJsonObject& values, std::string& out, const CSimulator& engine) {
    // The values go into whichever object the caller has open: the top level of the reply, or the
    // one under "shadow".
    values.Number("setLoad", engine.m_nSetPower);
    values.Number("load", engine.m_nActualPower);
    values.Number("heartRate", engine.m_nHeartRate);
    values.Number("cadence", engine.m_nCadence);
    values.Number("cuffPressure", engine.m_nCuffPressure);
    values.Number("systolic", engine.m_nSystolic);
    values.Number("diastolic", engine.m_nDiastolic);
    // Any state but 0 counts as measuring, so the deflating state 2 that RunTick watches for is
    // reported as true as well.
    values.Bool("measuring", engine.m_nBpState != 0);
    values.Bool("mounted", engine.m_bMounted);

    // "rider" has two shapes: an object when a physio rider is set, a plain string otherwise. A
    // reader of the reply must accept both.
    const std::optional<CPhysioRider>& physio = engine.PhysioRider();
    if (physio) {
        const PhysioProfile& profile = physio->Profile();
        values.Key("rider");
        // Parent and child append to the same string, so nothing may be written through `values`
        // until this object's scope has ended.
        CJsonObject rider(out);
        rider.String("model", "physio");
        rider.Number("age", profile.age);
        rider.Number("weight", profile.weightKg);
        rider.Number("rest", profile.restHeartRate);
        rider.Number("fitness", profile.fitnessWatts);
        // Resting values of 120 and 80 become the one string "120/80".
        rider.String("bp", std::to_string(profile.restSystolic) + "/" +
                               std::to_string(profile.restDiastolic));
        rider.String("response", PressureResponseWord(profile.response));
    } else {
        values.String("rider", FormatRiderWords(std::nullopt));
    }

    const RiderPins& pins = engine.Pins();
    values.Key("pinned");
    {
        CJsonObject pinned(out);
        pinned.Number("heartRate", pins.heartRate);
        pinned.Number("cadence", pins.cadence);
        // Three cases: a pinned pair such as "120/80", "none" when measurements are to end without
        // a value, and null when nothing is pinned.
        if (pins.bp == BpPin::kValue) {
            pinned.String("bp",
                          std::to_string(pins.systolic) + "/" + std::to_string(pins.diastolic));
        } else if (pins.bp == BpPin::kNone) {
            pinned.String("bp", "none");
        } else {
            pinned.Null("bp");
        }
    }
}

}  // namespace

// Builds the reply without changing anything, which lets ApplyStatus run it as a query. The inner
// scope ends the outermost object before the string is returned.
std::string CController::Status() const {
    std::string out;
    {
        CJsonObject state(out);
        const std::int32_t model = m_engine.m_nModel;
        // The negative case is tested first, because the cast to an unsigned index would turn -1
        // into a huge number. A model outside the table is reported as null.
        if (model >= 0 && model < static_cast<std::int32_t>(g_ergoModels.size())) {
            state.String("model", g_ergoModels[static_cast<std::size_t>(model)].name);
        } else {
            state.Null("model");
        }
        // The key is left out when there is no mode; the same test below decides whether the
        // engine's values stand at the top level or under "shadow".
        if (!m_mode.empty()) {
            state.String("mode", m_mode);
        }
        state.Number("tick", static_cast<std::int64_t>(m_ticks));
        state.Bool("paused", m_paused);
        state.Number("tickMs", m_tickMs);
        if (m_mode.empty()) {
            EngineValues(state, out, m_engine);
        } else {
            // Not the bike's values: the simulator's, which hears the station and answers nobody.
            state.Key("shadow");
            CJsonObject shadow(out);
            EngineValues(shadow, out, m_engine);
        }

        const LineFaults& faults = m_line.Faults();
        state.Key("faults");
        {
            CJsonObject set(out);
            set.Bool("mute", faults.mute);
            set.Number("delayMs", faults.delayMs);
            set.Number("dropPercent", faults.dropPercent);
            set.Number("corruptPercent", faults.corruptPercent);
        }

        // One snapshot, so that path, open state and device flag belong together.
        const PortState port = m_run.port.Port();
        state.Key("port");
        {
            CJsonObject line(out);
            if (port.path) {
                line.String("path", *port.path);
            } else {
                line.Null("path");
            }
            line.Bool("open", port.open);
        }

        // A device does not show the station's side.
        state.Key("station");
        {
            CJsonObject station(out);
            // The null test guards both uses of m_lineCheck below. Where the station cannot be
            // seen, "open" is false and "line" is null, so false here can also mean "not known".
            const bool seen = m_lineCheck != nullptr && !port.device;
            station.Bool("open", seen && m_lineCheck->StationOpen());
            if (seen && m_lineCheck->StationLine()) {
                station.String("line", LineText(*m_lineCheck->StationLine()));
            } else {
                station.Null("line");
            }
        }

        const ExpectationTally tally = m_expectations.Tally();
        state.Key("expectations");
        {
            CJsonObject counts(out);
            counts.Number("waiting", static_cast<std::int64_t>(tally.waiting));
            counts.Number("passed", static_cast<std::int64_t>(tally.passed));
            counts.Number("failed", static_cast<std::int64_t>(tally.failed));
        }
    }
    return out;
}
