#pragma once

#include "engine/EngineLinks.h"

// Local wall-clock time of this machine.
class CSystemClock final : public IClock {
public:
    TimeOfDay LocalTime() const override;
};
