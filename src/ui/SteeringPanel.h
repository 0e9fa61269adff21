#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>
#include <functional>

#include "control/ControlCommand.h"
#include "control/Expectations.h"
#include "control/FaultyLine.h"
#include "control/LineCheck.h"
#include "engine/RiderPins.h"

class CController;
class QAbstractButton;
class QComboBox;
class QGridLayout;
class QLabel;
class QSpinBox;

// The operator's controls for everything the control commands do. Each control carries out the
// command text a script would write, through the same controller, so that the operation log shows
// its "Ctrl" line. The panel also shows what is pinned and which faults are on, whoever set them.
class CSteeringPanel final : public QDialog {
    Q_OBJECT

public:
    explicit CSteeringPanel(CController& controller, QWidget* parent = nullptr);

    // Runs a scenario file: its lines without a time at once, the timed ones counted in ticks from
    // now; it replaces the timeline of an earlier scenario. False when the file is refused; the
    // panel then shows the reason with its line.
    bool LoadScenario(const QString& path);

public slots:
    // Shows the current pins, faults and clock; cheap when nothing changed.
    void Refresh();

private:
    struct ShownState {
        RiderPins pins;
        LineFaults faults;
        bool paused = false;
        std::int32_t tickMs = 0;
        ExpectationTally expectations;
        LineMode lineMode = LineMode::kOff;
        bool pacing = false;
        bool stationOpen = false;
        std::optional<SeenLine> stationLine;
        SeenLine ergometerLine;
        bool operator==(const ShownState&) const = default;
    };

    QSpinBox* AddSpin(QGridLayout* grid, int row, int column, const char* name, std::int32_t min,
                      std::int32_t max);
    QAbstractButton* AddButton(QGridLayout* grid, int row, int column, const QString& text,
                               const char* name, std::function<ControlCommand()> command);
    QLabel* AddState(QGridLayout* grid, int row, int column, const char* name);
    void CreateRiderControls(QGridLayout* grid);
    void CreateClockControls(QGridLayout* grid);
    void CreateFaultControls(QGridLayout* grid);
    void CreateLineControls(QGridLayout* grid);

    void Issue(const ControlCommand& command);
    void OnLoadScenarioClicked();
    void ShowMessage(const QString& text, bool error);
    void ShowState(const ShownState& state);

    CController& m_controller;
    ShownState m_shown;
    bool m_shownOnce = false;

    QSpinBox* m_heartRate = nullptr;
    QSpinBox* m_cadence = nullptr;
    QSpinBox* m_systolic = nullptr;
    QSpinBox* m_diastolic = nullptr;
    QSpinBox* m_stepCount = nullptr;
    QSpinBox* m_tickMs = nullptr;
    QSpinBox* m_delayMs = nullptr;
    QSpinBox* m_dropPercent = nullptr;
    QSpinBox* m_corruptPercent = nullptr;
    QSpinBox* m_noiseBytes = nullptr;
    QSpinBox* m_hangUpSeconds = nullptr;
    QAbstractButton* m_pause = nullptr;
    QAbstractButton* m_resume = nullptr;
    QAbstractButton* m_mute = nullptr;
    QComboBox* m_lineMode = nullptr;
    QAbstractButton* m_pace = nullptr;
    QLabel* m_lineState = nullptr;
    QLabel* m_heartRateState = nullptr;
    QLabel* m_cadenceState = nullptr;
    QLabel* m_bloodPressureState = nullptr;
    QLabel* m_clockState = nullptr;
    QLabel* m_faultsState = nullptr;
    QLabel* m_expectations = nullptr;
    QLabel* m_message = nullptr;
};
