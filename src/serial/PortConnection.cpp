/*
 * Carries out the opening and closing of a port on the component, the engine and the log, and
 * works out which controls fit the state. OpenPortEntry finds the number in the entry text and
 * hands over to OpenPortNumber; that and ClosePort judge the outcome by IsOpen alone, not by what
 * the calls return.
 */
#include "serial/PortConnection.h"

#include "engine/ErgoModels.h"
#include "engine/Simulator.h"
#include "serial/PortList.h"

std::string PortOpenedText(std::string_view modelName, std::int32_t port) {
    std::string text = "串口已经打开(";
    text += modelName;
    text += ",COM";
    text += std::to_string(port);
    text += ")!";
    return text;
}

OpenAttempt OpenPortNumber(std::int32_t port, CSimulator& engine, CSerial& serial,
                           IOperationLog& log, const SerialNotify& notify,
                           const ShowMessage& showMessage) {
    // Checked before anything is touched, since the index picks the model whose baud rate and name
    // are used below.
    if (engine.m_nModel < 0 || static_cast<std::size_t>(engine.m_nModel) >= g_ergoModels.size()) {
        return OpenAttempt::NotAttempted;
    }
    if (port < 1) {
        showMessage(kBadPortNumberText);
    }
    const ErgoModel& model = g_ergoModels[static_cast<std::size_t>(engine.m_nModel)];
    serial.Open(port, notify);
    serial.Setup(model.baud, 8, kParityNone, kOneStopBit);
    serial.ClearAllError();
    serial.Configure(kHandshakeOff);
    serial.Activate();

    engine.m_nActualPower = 0;
    engine.m_nSetPower = 0;
    engine.m_nStartLoad = 0;
    // Emptied before the outcome is logged, or that line would be lost as well.
    log.ClearLog();
    if (serial.IsOpen()) {
        log.AppendLog(PortOpenedText(model.name, port));
        return OpenAttempt::Opened;
    }
    log.AppendLog(std::string(kPortOpenFailedText));
    return OpenAttempt::Failed;
}

OpenAttempt OpenPortEntry(std::string_view strPort, CSimulator& engine, CSerial& serial,
                          IOperationLog& log, const SerialNotify& notify,
                          const ShowMessage& showMessage) {
    // "COM0" does yield a number, 0, and so goes on to the bad-number message, while a text
    // without a number ends here silently.
    const std::optional<std::int32_t> port = FindPortNumber(strPort);
    if (!port) {
        return OpenAttempt::NotAttempted;
    }
    return OpenPortNumber(*port, engine, serial, log, notify, showMessage);
}

void ClosePort(CSerial& serial, IOperationLog& log) {
    serial.Close(kSerialNoTimeout);
    log.AppendLog(std::string(serial.IsOpen() ? kPortCloseFailedText : kPortClosedText));
}

PortControlStates ControlStatesFor(bool portOpen, std::int32_t nModel, std::int32_t nPort) {
    PortControlStates states;
    states.modelList = !portOpen;
    states.portList = !portOpen;
    states.refresh = !portOpen;
    // Both are indexes, so 0 is a valid choice and a negative value means none.
    states.open = !portOpen && nModel >= 0 && nPort >= 0;
    states.close = portOpen;
    states.measureBp = portOpen;
    return states;
}
