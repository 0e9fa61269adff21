#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "engine/Serial.h"

class CSimulator;
class IOperationLog;

// Texts shown to the operator about the link.
inline constexpr std::string_view kPortOpenFailedText = "串口打开不成功!";
inline constexpr std::string_view kPortClosedText = "串口成功关闭!";
inline constexpr std::string_view kPortCloseFailedText = "串口关闭不成功!";
inline constexpr std::string_view kBadPortNumberText = "错误串口号！";
// Logged by the owner when the component reports that the device went away and was closed.
inline constexpr std::string_view kDeviceLostText = "串口设备已断开，串口已关闭!";

// "串口已经打开(%s,COM%d)!" with the model's name and the port number.
std::string PortOpenedText(std::string_view modelName, std::int32_t port);

// Shows a message to the operator and returns once it has been acknowledged (a message box in
// the window, a line on standard error when headless).
using ShowMessage = std::function<void(std::string_view text)>;

enum class OpenAttempt {
    NotAttempted,  // no model selected, or the entry names no port: nothing changed
    Opened,
    Failed,
};

// Opens port number `port` for the engine's model: shows kBadPortNumberText for a number below 1
// and goes on, runs Open, Setup (model's baud, 8N1), ClearAllError, Configure and Activate
// regardless of their results, zeroes the set, actual and start load, empties the log and logs
// the outcome. Nothing happens without a model. The receive queue is left alone.
OpenAttempt OpenPortNumber(std::int32_t port, CSimulator& engine, CSerial& serial,
                           IOperationLog& log, const SerialNotify& notify,
                           const ShowMessage& showMessage);

// The same for the port named by the entry text `strPort`: nothing happens when it holds no
// number.
OpenAttempt OpenPortEntry(std::string_view strPort, CSimulator& engine, CSerial& serial,
                          IOperationLog& log, const SerialNotify& notify,
                          const ShowMessage& showMessage);

// Closes the port and logs whether it is closed now.
void ClosePort(CSerial& serial, IOperationLog& log);

// Which of the dialog's controls are enabled, from the port's state and the two selections.
struct PortControlStates {
    bool modelList = false;
    bool portList = false;
    bool refresh = false;
    bool open = false;
    bool close = false;
    bool measureBp = false;
    bool operator==(const PortControlStates&) const = default;
};
PortControlStates ControlStatesFor(bool portOpen, std::int32_t nModel, std::int32_t nPort);
