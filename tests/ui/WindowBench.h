#pragma once

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "StationPty.h"
#include "serial/PortList.h"
#include "serial/qt/PortCatalog.h"
#include "station/qt/TickTimer.h"
#include "support/EngineFakes.h"
#include "ui/ControlIds.h"
#include "ui/OperationLogModel.h"
#include "ui/OperationLogView.h"
#include "ui/TrevanoDlg.h"

// One run of the operator window for the window tests: its settings, ports, beeper and station.

inline const char* const kModelNames[] = {"Ergoline2.4K P10", "Ergosana4.8K P10",
                                          "Ergometrics2.4K P3"};

// Settings, ports and beeper of one run of the window; `Start` makes the window.
class Bench {
public:
    Bench()
        : m_settings(m_dir.filePath(QStringLiteral("trevano.conf")), QSettings::IniFormat),
          m_catalog(m_settings, {station.Path()}, VirtualLink()) {}

    CTrevanoDlg& Start() {
        m_dialog = std::make_unique<CTrevanoDlg>(m_settings, m_catalog, beeper);
        // The test runs the ticks itself.
        CTickTimer& timer = m_dialog->Station().TickTimer();
        tickedEverySecond = timer.IsRunning() && timer.Period() == 1000;
        timer.Stop();
        return *m_dialog;
    }
    void Stop() { m_dialog.reset(); }

    CTrevanoDlg& Dialog() { return *m_dialog; }
    QSettings& Settings() { return m_settings; }

    template <typename T = QWidget>
    T* Control(int id) {
        return qobject_cast<T*>(m_dialog->Control(id));
    }
    QPushButton* Button(int id) { return Control<QPushButton>(id); }
    QComboBox* Combo(int id) { return Control<QComboBox>(id); }
    QString Shown(int id) { return Control<QLineEdit>(id)->text(); }

    QString VirtualLink() const { return m_dir.filePath(QStringLiteral("tty")); }

    // The port list's entry that names `path`.
    int EntryOf(const QString& path) {
        QComboBox* ports = Combo(kIdPort);
        for (int i = 0; i < ports->count(); ++i) {
            if (ports->itemText(i).contains(path)) {
                return i;
            }
        }
        return -1;
    }
    int StationEntry() { return EntryOf(station.Path()); }
    // As the operator choosing an entry.
    void Pick(int id, int index) {
        QComboBox* combo = Combo(id);
        combo->setCurrentIndex(index);
        emit combo->activated(index);
    }
    void Click(int id) { QTest::mouseClick(Button(id), Qt::LeftButton); }

    // The lines the log shows, once it shows every line appended so far.
    std::vector<QString> LogLines() {
        const auto* model =
            qobject_cast<const COperationLogModel*>(Control<COperationLogView>(kIdLog)->model());
        const bool caughtUp =
            QTest::qWaitFor([model] { return model->rowCount() == model->LineCount(); });
        std::vector<QString> lines;
        for (int row = 0; row < model->rowCount(); ++row) {
            lines.push_back(model->index(row, 0).data(COperationLogModel::kRawTextRole).toString());
        }
        if (!caughtUp) {
            // Fails every comparison, an empty log's included.
            lines.push_back(QStringLiteral("(lines never shown)"));
        }
        return lines;
    }
    bool LinkControlsShowOpen(bool open) {
        return Combo(kIdModel)->isEnabled() == !open && Combo(kIdPort)->isEnabled() == !open &&
               Button(kIdRefresh)->isEnabled() == !open && Button(kIdOpen)->isEnabled() == !open &&
               Button(kIdClose)->isEnabled() == open && Button(kIdMeasureBp)->isEnabled() == open;
    }
    // Selects the station's port, opens it and returns the opening's log line.
    QString OpenStation(int model = 0) { return OpenEntry(model, StationEntry()); }
    QString OpenEntry(int model, int entryIndex) {
        Pick(kIdModel, model);
        Pick(kIdPort, entryIndex);
        Click(kIdRefresh);
        const QString entry = Combo(kIdPort)->currentText();
        Click(kIdOpen);
        const std::optional<std::int32_t> number = FindPortNumber(entry.toStdString());
        return QStringLiteral("串口已经打开(%1,COM%2)!")
            .arg(QString::fromUtf8(kModelNames[model]))
            .arg(number.value_or(-1));
    }

    StationPty station;
    RecordingBeeper beeper;
    bool tickedEverySecond = false;

private:
    QTemporaryDir m_dir;
    QSettings m_settings;
    CPortCatalog m_catalog;
    std::unique_ptr<CTrevanoDlg> m_dialog;
};
