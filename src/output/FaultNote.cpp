/*
 * Translates a "Fault" record into the note its event carries, copying wire bytes into text that
 * the note owns.
 */
#include "output/FaultNote.h"

#include "engine/framing/RecvText.h"

namespace {

std::string WireText(std::string_view bytes) {
    std::string text;
    AppendRecvText(text, bytes);
    return text;
}

}  // namespace

FaultNote NoteOf(const LogRecord& record) {
    switch (record.fault) {
        case FaultKind::kMute:
            return FaultNote{"mute", "", 0, true};
        case FaultKind::kDrop:
            return FaultNote{"drop", "", 0, true};
        case FaultKind::kCorrupt:
            return FaultNote{"corrupt", WireText(record.bytes), std::nullopt, true};
        case FaultKind::kHeldBack:
            // The reply still waits, so text and count are both none; `kHeldFull` below has an
            // empty text and 0 instead.
            return FaultNote{"delay", std::nullopt, std::nullopt, true};
        case FaultKind::kHeldFull:
            return FaultNote{"delay", "", 0, true};
        case FaultKind::kHeldSent:
            // The held bytes have now gone out, so their text and count are known and no later
            // reply is marked.
            return FaultNote{"delay", WireText(record.bytes), record.count, false};
        case FaultKind::kRecordedFull:
            return FaultNote{"drop", "", 0, false};
        case FaultKind::kNotRelayedToBike:
        case FaultKind::kNotRelayedToStation:
            return FaultNote{"relay", "", 0, false};
        case FaultKind::kNoise:
            break;
    }
    return FaultNote{"noise", std::nullopt, record.count, false};
}
