// The operator window's side of the serial link: the port list, opening, closing, and which
// controls the link's state enables.
#include <QComboBox>
#include <QCoreApplication>
#include <QMessageBox>
#include <string>
#include <vector>

#include "serial/PortConnection.h"
#include "serial/PortList.h"
#include "serial/qt/PortCatalog.h"
#include "ui/ControlIds.h"
#include "ui/TextFit.h"
#include "ui/TrevanoDlg.h"

void CTrevanoDlg::RefreshPorts() {
    std::vector<std::string> entries;
    entries.reserve(static_cast<std::size_t>(m_cbPort->count()));
    for (int i = 0; i < m_cbPort->count(); ++i) {
        entries.push_back(m_cbPort->itemText(i).toStdString());
    }
    std::vector<std::string> enumerated;
    EnumerateSerialPorts(enumerated, m_ports);
    RefreshPortList(entries, m_nPort, m_strPort, enumerated);
    m_cbPort->clear();
    for (const std::string& entry : entries) {
        m_cbPort->addItem(QString::fromStdString(entry));
    }
    GrowToFitText(*m_cbPort);
}

void CTrevanoDlg::UpdateControls() {
    const PortControlStates states =
        ControlStatesFor(m_station.IsOpen(), m_engine.m_nModel, m_nPort);
    Control(kIdModel)->setEnabled(states.modelList);
    Control(kIdPort)->setEnabled(states.portList);
    Control(kIdRefresh)->setEnabled(states.refresh);
    Control(kIdOpen)->setEnabled(states.open);
    Control(kIdClose)->setEnabled(states.close);
    Control(kIdMeasureBp)->setEnabled(states.measureBp);
}

void CTrevanoDlg::OnBnClickedRefresh() {
    ReadBackSelections();
    RefreshPorts();
    PushValues();
    UpdateControls();
}

void CTrevanoDlg::OnBnClickedOpen() {
    ReadBackSelections();
    if (m_nPort < 0 || m_engine.m_nModel < 0) {
        return;
    }
    m_strPort = m_cbPort->itemText(m_nPort).toStdString();
    const OpenAttempt attempt =
        m_station.OpenEntry(m_strPort, [this](std::string_view text) { ShowMessage(text); });
    if (attempt == OpenAttempt::NotAttempted) {
        return;
    }
    UpdateControls();
}

void CTrevanoDlg::OnBnClickedClose() {
    m_station.Close();
    UpdateControls();
}

namespace {
// The opening's message, where lupdate can read it; the assertion keeps it the one shown.
constexpr std::string_view kBadPortNumberSource = QT_TRANSLATE_NOOP("CTrevanoDlg", "错误串口号！");
static_assert(kBadPortNumberSource == kBadPortNumberText);
}  // namespace

// Texts without a translation, such as the reasons a device gives, are shown as they are.
void CTrevanoDlg::ShowMessage(std::string_view text) {
    QMessageBox::warning(this, QCoreApplication::applicationName(), tr(std::string(text).c_str()));
}
