/*
 * Builds the dialog that steers the simulator and shows its state. A click on a control makes a
 * ControlCommand, which Issue passes to the controller as text before it shows the answer and
 * calls Refresh. Refresh gathers the controller's state and, when it differs from what was last
 * shown, lets ShowState write it into the widgets, so changes made elsewhere reach the dialog the
 * same way. The Create methods set the widget pointers that ShowState uses and must therefore run
 * before the first Refresh. A scenario file does not pass through Issue: its lines go to the
 * controller's scenario functions.
 */
#include "ui/SteeringPanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QStringList>
#include <QVBoxLayout>
#include <string>
#include <utility>

#include "control/Controller.h"
#include "control/Scenario.h"
#include "control/ScenarioRun.h"
#include "control/qt/ScenarioFile.h"
#include "ui/Utf8Text.h"

namespace {

// The defaults let a verb without an argument, such as pause, be given alone. The diastolic
// pressure is not covered here; the one caller that needs it sets it afterwards.
ControlCommand Command(ControlVerb verb, std::int32_t value = 0, PinMode pin = PinMode::kValue) {
    ControlCommand command;
    command.verb = verb;
    command.value = value;
    command.pin = pin;
    return command;
}

// An empty value means automatic. The test is for presence, not for zero, so a value pinned at 0
// still reads as pinned; 72 with "bpm" gives "固定为 72 bpm".
QString PinnedText(const std::optional<std::int32_t>& value, const char* unit) {
    return value ? QCoreApplication::translate("CSteeringPanel", "固定为 %1 %2")
                       .arg(*value)
                       .arg(QLatin1String(unit))
                 : QCoreApplication::translate("CSteeringPanel", "自动");
}

// Pressure has a third state beside pinned and automatic, the failed measurement, so it cannot use
// PinnedText. The two numbers are read only in the pinned case, for example 120 and 80 as "固定为
// 120/80 mmHg".
QString BloodPressureText(const RiderPins& pins) {
    switch (pins.bp) {
        case BpPin::kValue:
            return QCoreApplication::translate("CSteeringPanel", "固定为 %1/%2 mmHg")
                .arg(pins.systolic)
                .arg(pins.diastolic);
        case BpPin::kNone:
            return QCoreApplication::translate("CSteeringPanel", "测量失败");
        // Leaves the switch for the return below it, which gives the function a result for any
        // other value too.
        case BpPin::kAuto:
            break;
    }
    return QCoreApplication::translate("CSteeringPanel", "自动");
}

// Names just the faults that are on, joined by the translated separator: mute with a delay of 200
// gives "故障：静默、延迟 200 ms". Zero counts as off, and with nothing in the list the text says that
// there is no fault.
QString FaultsText(const LineFaults& faults) {
    QStringList on;
    if (faults.mute) {
        on << QCoreApplication::translate("CSteeringPanel", "静默");
    }
    if (faults.delayMs > 0) {
        on << QCoreApplication::translate("CSteeringPanel", "延迟 %1 ms").arg(faults.delayMs);
    }
    // Only "%1" is a place marker; the percent sign after it stays in the text, so 5 reads "丢弃
    // 5%".
    if (faults.dropPercent > 0) {
        on << QCoreApplication::translate("CSteeringPanel", "丢弃 %1%").arg(faults.dropPercent);
    }
    if (faults.corruptPercent > 0) {
        on << QCoreApplication::translate("CSteeringPanel", "损坏 %1%").arg(faults.corruptPercent);
    }
    return on.isEmpty() ? QCoreApplication::translate("CSteeringPanel", "故障：无")
                        : QCoreApplication::translate("CSteeringPanel", "故障：") +
                              on.join(QCoreApplication::translate("CSteeringPanel", "、"));
}

// Shows what the simulator uses; an unchanged value keeps the operator's cursor and selection.
void Follow(QSpinBox* box, std::int32_t value) {
    if (box->value() != value) {
        box->setValue(value);
    }
}

}  // namespace

CSteeringPanel::CSteeringPanel(CController& controller, QWidget* parent)
    : QDialog(parent), m_controller(controller) {
    setWindowTitle(tr("控制面板"));
    setObjectName(QStringLiteral("steeringPanel"));
    auto* layout = new QVBoxLayout(this);

    // Pairs each group's title with the method that fills its grid. The order here is the order of
    // the groups from top to bottom.
    const std::pair<QString, void (CSteeringPanel::*)(QGridLayout*)> groups[] = {
        {tr("受试者"), &CSteeringPanel::CreateRiderControls},
        {tr("时钟"), &CSteeringPanel::CreateClockControls},
        {tr("线路故障"), &CSteeringPanel::CreateFaultControls},
        {tr("线路"), &CSteeringPanel::CreateLineControls},
    };
    for (const auto& [title, create] : groups) {
        auto* group = new QGroupBox(title, this);
        // The grid belongs to the group box, so widgets made with the dialog as parent become
        // children of the group box when they are added to it.
        auto* grid = new QGridLayout(group);
        (this->*create)(grid);
        layout->addWidget(group);
    }

    auto* load = new QPushButton(tr("载入场景…"), this);
    load->setObjectName(QStringLiteral("loadScenario"));
    // In a dialog a push button is an auto-default one unless told otherwise, and Enter typed in a
    // spin box could then press it.
    load->setAutoDefault(false);
    connect(load, &QPushButton::clicked, this, &CSteeringPanel::OnLoadScenarioClicked);
    layout->addWidget(load);

    // Shown once the first expectation is set.
    m_expectations = new QLabel(this);
    m_expectations->setObjectName(QStringLiteral("expectations"));
    m_expectations->hide();
    layout->addWidget(m_expectations);

    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("message"));
    m_message->setWordWrap(true);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_message);

    // Fills the state labels, which are still blank. It must stay last, since ShowState uses the
    // widgets made above without checking their pointers.
    Refresh();
}

// The range is inclusive and the box holds its value within it, so a command built from the box
// stays within these limits. A new box starts at 0, or at `min` where that is higher: the step
// count starts at 1.
QSpinBox* CSteeringPanel::AddSpin(QGridLayout* grid, int row, int column, const char* name,
                                  std::int32_t min, std::int32_t max) {
    auto* box = new QSpinBox(this);
    box->setObjectName(QLatin1String(name));
    box->setRange(min, max);
    grid->addWidget(box, row, column);
    return box;
}

// `command` is a function rather than a finished command because it runs at each click, and so
// reads the spin boxes as they stand then and not as they were when the panel was built.
QAbstractButton* CSteeringPanel::AddButton(QGridLayout* grid, int row, int column,
                                           const QString& text, const char* name,
                                           std::function<ControlCommand()> command) {
    auto* button = new QPushButton(text, this);
    button->setObjectName(QLatin1String(name));
    button->setAutoDefault(false);
    connect(button, &QPushButton::clicked, this,
            [this, command = std::move(command)] { Issue(command()); });
    grid->addWidget(button, row, column);
    return button;
}

// The label starts empty; its text comes from ShowState.
QLabel* CSteeringPanel::AddState(QGridLayout* grid, int row, int column, const char* name) {
    auto* label = new QLabel(this);
    label->setObjectName(QLatin1String(name));
    grid->addWidget(label, row, column);
    return label;
}

// The three rows share their columns: name, one or two values, pin, automatic, failure, state.
// Columns 2 and 5 are used by blood pressure alone; the other rows leave them free so that like
// buttons stand under each other.
void CSteeringPanel::CreateRiderControls(QGridLayout* grid) {
    grid->addWidget(new QLabel(tr("心率 (bpm)"), this), 0, 0);
    m_heartRate = AddSpin(grid, 0, 1, "heartRate", 0, kHeartRateMax);
    AddButton(grid, 0, 3, tr("固定"), "heartRatePin",
              [this] { return Command(ControlVerb::kHeartRate, m_heartRate->value()); });
    AddButton(grid, 0, 4, tr("自动"), "heartRateAuto",
              [] { return Command(ControlVerb::kHeartRate, 0, PinMode::kAuto); });
    m_heartRateState = AddState(grid, 0, 6, "heartRateState");

    grid->addWidget(new QLabel(tr("踏频 (r/min)"), this), 1, 0);
    m_cadence = AddSpin(grid, 1, 1, "cadence", 0, kCadenceMax);
    AddButton(grid, 1, 3, tr("固定"), "cadencePin",
              [this] { return Command(ControlVerb::kCadence, m_cadence->value()); });
    AddButton(grid, 1, 4, tr("自动"), "cadenceAuto",
              [] { return Command(ControlVerb::kCadence, 0, PinMode::kAuto); });
    m_cadenceState = AddState(grid, 1, 6, "cadenceState");

    grid->addWidget(new QLabel(tr("血压 (mmHg)"), this), 2, 0);
    m_systolic = AddSpin(grid, 2, 1, "systolic", 0, kPressureMax);
    m_diastolic = AddSpin(grid, 2, 2, "diastolic", 0, kPressureMax);
    // The only pin that carries two numbers: systolic travels as the command's value, diastolic in
    // its own field.
    AddButton(grid, 2, 3, tr("固定"), "bloodPressurePin", [this] {
        ControlCommand command = Command(ControlVerb::kBloodPressure, m_systolic->value());
        command.diastolic = m_diastolic->value();
        return command;
    });
    AddButton(grid, 2, 4, tr("自动"), "bloodPressureAuto",
              [] { return Command(ControlVerb::kBloodPressure, 0, PinMode::kAuto); });
    AddButton(grid, 2, 5, tr("失败"), "bloodPressureNone",
              [] { return Command(ControlVerb::kBloodPressure, 0, PinMode::kNone); });
    m_bloodPressureState = AddState(grid, 2, 6, "bloodPressureState");
}

void CSteeringPanel::CreateClockControls(QGridLayout* grid) {
    // Both buttons are kept in fields because ShowState enables one and disables the other as the
    // clock stops and runs.
    m_pause =
        AddButton(grid, 0, 0, tr("暂停"), "pause", [] { return Command(ControlVerb::kPause); });
    m_resume =
        AddButton(grid, 0, 1, tr("继续"), "resume", [] { return Command(ControlVerb::kResume); });
    // The step count's box is made only after this button. That works because the lambda captures
    // `this` and looks the pointer up at the click; capturing the pointer itself would copy it
    // before it is set.
    AddButton(grid, 0, 2, tr("单步"), "step",
              [this] { return Command(ControlVerb::kStep, m_stepCount->value()); });
    m_stepCount = AddSpin(grid, 0, 3, "stepCount", 1, kStepMax);
    m_clockState = AddState(grid, 0, 4, "clockState");

    grid->addWidget(new QLabel(tr("周期 (ms)"), this), 1, 0);
    m_tickMs = AddSpin(grid, 1, 1, "tickMs", kTickMsMin, kTickMsMax);
    AddButton(grid, 1, 2, tr("设置"), "tickSet",
              [this] { return Command(ControlVerb::kTick, m_tickMs->value()); });
}

void CSteeringPanel::CreateFaultControls(QGridLayout* grid) {
    auto* mute = new QCheckBox(tr("静默"), this);
    mute->setObjectName(QStringLiteral("mute"));
    // `clicked`, not `toggled`: following a command from elsewhere issues nothing.
    connect(mute, &QCheckBox::clicked, this,
            [this](bool on) { Issue(Command(ControlVerb::kMute, on ? 1 : 0)); });
    grid->addWidget(mute, 0, 0);
    m_mute = mute;
    AddButton(grid, 0, 2, tr("关闭所有故障"), "faultsOff",
              [] { return Command(ControlVerb::kFaultsOff); });

    // One row of the table below. `spin` points to the member that receives the new box, which
    // lets a single loop set five different fields.
    struct ValueRow {
        const char* spinName;
        const char* buttonName;
        QSpinBox* CSteeringPanel::*spin;
        QString label;
        QString action;
        std::int32_t max;
        ControlVerb verb;
    };
    const ValueRow rows[] = {
        {"delayMs", "delaySet", &CSteeringPanel::m_delayMs, tr("延迟 (ms)"), tr("设置"),
         kDelayMsMax, ControlVerb::kDelay},
        {"dropPercent", "dropSet", &CSteeringPanel::m_dropPercent, tr("丢弃 (%)"), tr("设置"),
         kPercentMax, ControlVerb::kDrop},
        {"corruptPercent", "corruptSet", &CSteeringPanel::m_corruptPercent, tr("损坏 (%)"),
         tr("设置"), kPercentMax, ControlVerb::kCorrupt},
        {"noiseBytes", "noiseSend", &CSteeringPanel::m_noiseBytes, tr("噪声 (字节)"), tr("发送"),
         kNoiseMax, ControlVerb::kNoise},
        {"hangUpSeconds", "hangUp", &CSteeringPanel::m_hangUpSeconds, tr("断线 (s)"), tr("断开"),
         kHangUpSecondsMax, ControlVerb::kHangUp},
    };
    // Row 0 holds the mute box and the button that ends all faults, so the values take rows 1 to 5
    // and the summary label ends up in row 6.
    int row = 1;
    for (const ValueRow& value : rows) {
        grid->addWidget(new QLabel(value.label, this), row, 0);
        QSpinBox* box = AddSpin(grid, row, 1, value.spinName, 0, value.max);
        this->*value.spin = box;
        // The lambda copies the box's pointer and the verb. A reference to `value` would dangle,
        // because the table is gone when this method returns.
        AddButton(grid, row, 2, value.action, value.buttonName,
                  [box, verb = value.verb] { return Command(verb, box->value()); });
        ++row;
    }
    // These two start something once instead of setting a lasting value, and ShowState does not
    // follow them, so they keep the operator's number. The loop gave both a minimum of 0; raising
    // it for the noise also moves that box from 0 to 1.
    m_hangUpSeconds->setValue(kHangUpSecondsDefault);
    m_noiseBytes->setMinimum(1);
    m_faultsState = new QLabel(this);
    m_faultsState->setObjectName(QStringLiteral("faultsState"));
    grid->addWidget(m_faultsState, row, 0, 1, 3);
}

void CSteeringPanel::CreateLineControls(QGridLayout* grid) {
    grid->addWidget(new QLabel(tr("线路检查"), this), 0, 0);
    // The chosen index is sent unchanged as the command's value, and ShowState turns the mode back
    // into an index. A new mode therefore needs its item at the matching place.
    m_lineMode = new QComboBox(this);
    m_lineMode->setObjectName(QStringLiteral("lineMode"));
    // In the order of LineMode.
    m_lineMode->addItems({tr("关闭"), tr("检查"), tr("严格")});
    // `activated`, not `currentIndexChanged`: following a command from elsewhere issues nothing.
    connect(m_lineMode, &QComboBox::activated, this,
            [this](int mode) { Issue(Command(ControlVerb::kLine, mode)); });
    grid->addWidget(m_lineMode, 0, 1);
    auto* pace = new QCheckBox(tr("按线路速率应答"), this);
    pace->setObjectName(QStringLiteral("pace"));
    connect(pace, &QCheckBox::clicked, this,
            [this](bool on) { Issue(Command(ControlVerb::kPace, on ? 1 : 0)); });
    grid->addWidget(pace, 0, 2);
    m_pace = pace;
    m_lineState = new QLabel(this);
    m_lineState->setObjectName(QStringLiteral("lineState"));
    grid->addWidget(m_lineState, 1, 0, 1, 3);
}

// The command is turned into text and executed under the source "window". The answer is shown
// whether it succeeded or not, in red and with "error: " in front if it failed, and Refresh then
// picks up what the command changed.
void CSteeringPanel::Issue(const ControlCommand& command) {
    const ControlResult result =
        m_controller.Execute(FormatControlCommand(command), SourceOfKind("window"));
    ShowMessage(FromUtf8(result.ok ? result.text : "error: " + result.text), !result.ok);
    Refresh();
}

// A file that cannot be loaded leaves the simulation untouched, because the error is checked
// before any line is run. True means that the file was read; what its lines achieve is not looked
// at here.
bool CSteeringPanel::LoadScenario(const QString& path) {
    ParsedScenario scenario = LoadScenarioFile(path.toStdString());
    if (!scenario.error.empty()) {
        ShowMessage(FromUtf8(scenario.error), true);
        return false;
    }
    // Its times count from now, as if the window had started with it.
    const std::uint64_t now = m_controller.Ticks();
    // Must come before the timeline starts. With the controller at tick 5000, a line written for
    // tick 200 is moved to 5200; lines without a time have no value to move and stay as they are.
    for (ScenarioLine& line : scenario.lines) {
        if (line.atTick) {
            line.atTick = *line.atTick + now;
        }
    }
    ShowMessage(tr("场景已载入：%1").arg(QFileInfo(path).fileName()), false);
    RunUntimedScenarioLines(m_controller, scenario);
    StartScenarioTimeline(m_controller, scenario);
    Refresh();
    return true;
}

void CSteeringPanel::OnLoadScenarioClicked() {
    const QString path = QFileDialog::getOpenFileName(this, tr("载入场景"));
    // The path is empty when the operator cancels. The result of the load needs no check, as
    // LoadScenario shows its own errors.
    if (!path.isEmpty()) {
        LoadScenario(path);
    }
}

void CSteeringPanel::ShowMessage(const QString& text, bool error) {
    // Set for every message, so that a success after an error goes back to the normal colour.
    m_message->setStyleSheet(error ? QStringLiteral("color: #b00000;") : QString());
    m_message->setText(text);
}

// Takes everything the panel shows in one snapshot and stops when it equals the last one, so
// calling this often costs little while nothing changes. A field that ShowState is to display must
// be part of the snapshot, or a change in it alone would go unnoticed.
void CSteeringPanel::Refresh() {
    const CController& controller = m_controller;
    // Null when there is no line check; the station then counts as not open with its line unknown,
    // and the ergometer's line is left empty.
    const CLineCheck* line = controller.StationLineCheck();
    const ShownState state{controller.Engine().Pins(),
                           controller.Faults(),
                           controller.Paused(),
                           controller.TickMs(),
                           controller.Expectations(),
                           controller.LineModeSet(),
                           controller.Pacing(),
                           line != nullptr && line->StationOpen(),
                           line != nullptr ? line->StationLine() : std::nullopt,
                           line != nullptr ? line->ErgometerLine() : SeenLine{}};
    // The flag forces the first pass: a first state equal to the initial m_shown would otherwise
    // leave the labels blank.
    if (m_shownOnce && state == m_shown) {
        return;
    }
    m_shownOnce = true;
    m_shown = state;
    ShowState(state);
}

void CSteeringPanel::ShowState(const ShownState& state) {
    const RiderPins& pins = state.pins;
    m_heartRateState->setText(PinnedText(pins.heartRate, "bpm"));
    m_cadenceState->setText(PinnedText(pins.cadence, "r/min"));
    m_bloodPressureState->setText(BloodPressureText(pins));
    // The boxes follow pinned values only. While a value is automatic its box keeps the number it
    // has, ready for the next pin.
    if (pins.heartRate) {
        Follow(m_heartRate, *pins.heartRate);
    }
    if (pins.cadence) {
        Follow(m_cadence, *pins.cadence);
    }
    if (pins.bp == BpPin::kValue) {
        Follow(m_systolic, pins.systolic);
        Follow(m_diastolic, pins.diastolic);
    }

    m_pause->setEnabled(!state.paused);
    m_resume->setEnabled(state.paused);
    m_clockState->setText(state.paused ? tr("已暂停，周期 %1 ms").arg(state.tickMs)
                                       : tr("运行中，周期 %1 ms").arg(state.tickMs));
    Follow(m_tickMs, state.tickMs);

    const LineFaults& faults = state.faults;
    m_mute->setChecked(faults.mute);
    // In these three boxes 0 means that the fault is off, so switching all faults off brings them
    // back to 0.
    Follow(m_delayMs, faults.delayMs);
    Follow(m_dropPercent, faults.dropPercent);
    Follow(m_corruptPercent, faults.corruptPercent);
    m_faultsState->setText(FaultsText(faults));

    m_lineMode->setCurrentIndex(static_cast<int>(state.lineMode));
    m_pace->setChecked(state.pacing);
    // Three cases: no settings known, settings known and the port open, and settings known while
    // the port is closed, which adds a note to the text.
    const QString station = !state.stationLine ? tr("未知")
                            : state.stationOpen
                                ? FromUtf8(LineText(*state.stationLine))
                                : tr("%1（未打开）").arg(FromUtf8(LineText(*state.stationLine)));
    // A baud rate of 0 marks an ergometer line that has not been seen, and its part is left out.
    // Otherwise both texts go in with one call, so nothing within the first can be taken for the
    // second's marker.
    m_lineState->setText(state.ergometerLine.baud == 0
                             ? tr("工作站线路：%1").arg(station)
                             : tr("工作站线路：%1，功率车 %2")
                                   .arg(station, FromUtf8(LineText(state.ergometerLine))));

    const ExpectationTally& tally = state.expectations;
    // Expectations already decided count as well: 0 waiting, 3 passed and 0 failed still shows the
    // label. A single failure turns it red, however many have passed.
    if (tally.waiting + tally.passed + tally.failed > 0) {
        m_expectations->setText(tr("预期：%1 个等待，%2 个通过，%3 个失败")
                                    .arg(tally.waiting)
                                    .arg(tally.passed)
                                    .arg(tally.failed));
        m_expectations->setStyleSheet(tally.failed > 0 ? QStringLiteral("color: #b00000;")
                                                       : QString());
        m_expectations->show();
    }
}
