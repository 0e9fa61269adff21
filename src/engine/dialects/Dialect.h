#pragma once

#include <cstdint>

#include "engine/ErgoModels.h"
#include "engine/framing/CommandAlphabet.h"

class CSimulator;

// What a model speaks: the letters that begin its commands, and the handler that answers one.
struct Dialect {
    const CCommandAlphabet& alphabet;
    // Answers the command at first..last of the receive queue; false while it waits for bytes
    // still to come.
    bool (CSimulator::*handle)(std::int32_t first, std::int32_t last);
};

const Dialect& DialectFor(DialectId id);
