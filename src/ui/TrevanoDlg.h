#pragma once

#include <QDialog>
#include <QTimer>
#include <cstdint>
#include <string>
#include <string_view>

#include "control/Controller.h"
#include "control/qt/Steering.h"
#include "engine/RandomSource.h"
#include "engine/Simulator.h"
#include "engine/SystemClock.h"
#include "serial/qt/KeskSerial.h"
#include "ui/OperationLogView.h"

class CPortCatalog;
class CSteeringPanel;
class CTrendChart;
class QComboBox;
class QPushButton;
class QSettings;

// The operator window: shows the simulator's values, lets the operator pick model and port, open
// and close the link, start a measurement and put the rider on or off. It owns the engine, the
// port and the one-second timer.
class CTrevanoDlg final : public QDialog, private IClickPoster, private IRunControl {
    Q_OBJECT

public:
    CTrevanoDlg(QSettings& settings, CPortCatalog& ports, IBeeper& beeper,
                QWidget* parent = nullptr);
    ~CTrevanoDlg() override;

    // The control with this id (ControlIds.h); nullptr for none.
    QWidget* Control(int id) const;
    CSimulator& Engine() { return m_engine; }
    // Control commands, the control socket and scenarios for this window's simulator.
    CSteering& Steering() { return m_steering; }
    // Its own windows, shown from the context menu.
    CSteeringPanel& Panel() { return *m_panel; }
    CTrendChart& Chart() { return *m_chart; }

signals:
    // The operator asked for the About box (context menu item or F1).
    void aboutRequested();
    // After each tick and each command, from whatever source.
    void stateChanged();

public slots:
    // One tick of the simulation, then the values are shown.
    void OnTimer();

protected:
    void done(int result) override;

private:
    void PostMeasureClick() override;

    void SetTicking(bool ticking) override;
    void SetTickPeriod(std::int32_t ms) override;
    bool HangUp(std::int32_t seconds, std::string& reason) override;
    void Quit() override;
    PortState Port() const override;
    void ValuesChanged() override;
    void ReportScenarioError(const std::string& message) override;

    void CreateControls();
    void CreateMenu();
    void OnInitDialog();
    void OnDestroy();
    void OnDeviceLost();
    void OnBnClickedRefresh();
    void OnBnClickedOpen();
    void OnBnClickedClose();
    void OnBnClickedMount();
    void OnCbnSelchange();
    void OnSaveLog();
    void OnShowPanel();
    void RefreshPorts();
    void UpdateControls();
    void ShowMessage(std::string_view text);

    // The two directions of the data exchange: every shown member to its control; and back only
    // what the operator can change (the two lists and the rider toggle), so that a value a
    // command or the tick changed since the last push is never overwritten by its older display.
    void PushValues();
    void ReadBackSelections();

    QSettings& m_settings;
    COperationLogView* m_lbLog;
    QComboBox* m_cbModel = nullptr;
    QComboBox* m_cbPort = nullptr;
    QPushButton* m_btnMount = nullptr;
    QPushButton* m_btnMeasureBp = nullptr;

    std::int32_t m_nPort = -1;
    std::string m_strPort;

    CPortCatalog& m_ports;
    CKeskSerial m_serial;
    CSystemClock m_clock;
    CLcgRandom m_random;
    CSteering m_steering;
    CSimulator m_engine;
    QTimer m_timer{this};
    CSteeringPanel* m_panel = nullptr;
    CTrendChart* m_chart = nullptr;
    bool m_destroyed = false;
};
