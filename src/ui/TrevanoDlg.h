#pragma once

#include <QDialog>
#include <cstdint>
#include <string>
#include <string_view>

#include "station/qt/Station.h"
#include "ui/OperationLogView.h"

class CPortCatalog;
class CSteeringPanel;
class CTrendChart;
class QComboBox;
class QMenu;
class QPushButton;
class QSettings;

// The operator window: shows the station's values, lets the operator pick model and port, open
// and close the link, start a measurement and put the rider on or off. The station it shows ticks
// once a second.
class CTrevanoDlg final : public QDialog {
    Q_OBJECT

public:
    CTrevanoDlg(QSettings& settings, CPortCatalog& ports, IBeeper& beeper,
                QWidget* parent = nullptr);
    ~CTrevanoDlg() override;

    // The control with this id (ControlIds.h); nullptr for none.
    QWidget* Control(int id) const;
    // The simulator this window shows, with its port, steering and tick.
    CStation& Station() { return m_station; }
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
    void ShowValues();
    void ShowCommandEffects();
    void CreateControls();
    void CreateMenu();
    QMenu* CreateLanguageMenu();
    void OnInitDialog();
    void OnDestroy();
    void OnBnClickedRefresh();
    void OnBnClickedOpen();
    void OnBnClickedClose();
    void OnBnClickedMount();
    void OnCbnSelchange();
    void ShowMountCaption();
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
    CStation m_station;
    CSimulator& m_engine;
    CSteeringPanel* m_panel = nullptr;
    CTrendChart* m_chart = nullptr;
    bool m_destroyed = false;
};
