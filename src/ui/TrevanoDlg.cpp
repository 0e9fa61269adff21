// The operator window: its controls, initialisation, closing, the tick, the operator's actions
// and the data exchange.
#include "ui/TrevanoDlg.h"

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <array>
#include <ctime>
#include <initializer_list>
#include <utility>

#include "engine/ErgoModels.h"
#include "serial/qt/PortCatalog.h"
#include "ui/ControlIds.h"
#include "ui/DialogUnits.h"
#include "ui/FramePacer.h"
#include "ui/MainTemplate.h"
#include "ui/ModelSetting.h"
#include "ui/ProgramIcon.h"
#include "ui/SteeringPanel.h"
#include "ui/TextFit.h"
#include "ui/TrendChart.h"
#include "ui/Utf8Text.h"
#include "ui/WindowLanguage.h"

namespace {
constexpr int kTimerPeriodMs = 1000;
// The template gives positions in dialog units, which CreateControls converts with the base units
// of this font, so another size here scales the whole layout.
constexpr int kDialogPointSize = 9;
const QString kPortKey = QStringLiteral("Ergo/Port");

// The shown members in the order of the data exchange.
constexpr std::array<std::pair<int, std::int32_t CSimulator::*>, 7> kShownValues{{
    {kIdSetPower, &CSimulator::m_nSetPower},
    {kIdActualPower, &CSimulator::m_nActualPower},
    {kIdCuffPressure, &CSimulator::m_nCuffPressure},
    {kIdSystolic, &CSimulator::m_nSystolic},
    {kIdDiastolic, &CSimulator::m_nDiastolic},
    {kIdCadence, &CSimulator::m_nCadence},
    {kIdHeartRate, &CSimulator::m_nHeartRate},
}};

// The Qt object name by which Control() finds a widget again; id 7 becomes "id7".
QString ObjectNameFor(int id) { return QStringLiteral("id%1").arg(id); }
}  // namespace

// Members are built in the order the header declares them: the log view exists before the station
// takes a reference to it, and the station exists before m_engine is bound to its engine. Moving
// those declarations would bind references to objects not yet built. Everything the body connects
// is in place before OnInitDialog starts the ticking.
CTrevanoDlg::CTrevanoDlg(QSettings& settings, CPortCatalog& ports, IBeeper& beeper, QWidget* parent)
    : QDialog(parent),
      m_settings(settings),
      m_lbLog(new COperationLogView(this)),
      m_ports(ports),
      m_station(ports, *m_lbLog, beeper, static_cast<std::uint32_t>(std::time(nullptr)),
                kTimerPeriodMs),
      m_engine(m_station.Engine()) {
    setWindowTitle(tr(kMainDialogCaption));
    QFont dialogFont = font();
    dialogFont.setPointSize(kDialogPointSize);
    // Set before CreateControls, which measures the font to place and size the controls.
    setFont(dialogFont);
    CreateControls();
    connect(&m_station, &CStation::ticked, this, &CTrevanoDlg::ShowValues);
    connect(&m_station, &CStation::valuesChanged, this, &CTrevanoDlg::ShowCommandEffects);
    connect(&m_station, &CStation::portLost, this, &CTrevanoDlg::UpdateControls);
    connect(&m_station, &CStation::comeBackFailed, this, [this](const QString& reason) {
        UpdateControls();
        ShowMessage(reason.toStdString());
    });
    // From the event loop, after the reply to the command has gone.
    connect(&m_station, &CStation::quitRequested, this, &QDialog::reject, Qt::QueuedConnection);
    connect(&m_station, &CStation::scenarioFailed, this,
            [this](const std::string& message) { m_lbLog->AppendLog("Scenario: " + message); });
    connect(&m_station, &CStation::triggerFailed, this,
            [this](const std::string& message) { m_lbLog->AppendLog("Trigger: " + message); });
    OnInitDialog();
}

// The body runs before the members and child widgets are destroyed, so OnDestroy can still read
// the lists and stop the station's timer.
CTrevanoDlg::~CTrevanoDlg() { OnDestroy(); }

// Looks at direct children only, so a widget inside the panel or the chart, which are themselves
// children of this window, cannot be mistaken for one of its controls.
QWidget* CTrevanoDlg::Control(int id) const {
    return findChild<QWidget*>(ObjectNameFor(id), Qt::FindDirectChildrenOnly);
}

// Makes one widget for each template entry, converts its rectangle to pixels and names it after
// its id. The second half looks the widgets up by that name, so it must come after the loop.
void CTrevanoDlg::CreateControls() {
    const DialogBaseUnits base = BaseUnitsOf(font());
    QWidget* previous = nullptr;
    for (const ControlTemplate& control : MainDialogControls()) {
        const QString text = tr(control.text);
        QRect rect = ToPixels(control.rect, base);
        QWidget* widget = nullptr;
        switch (control.kind) {
            case ControlKind::DropDownList: {
                auto* combo = new QComboBox(this);
                // The template's height includes the open list; the closed box keeps its own.
                rect.setHeight(combo->sizeHint().height());
                // The activated signal comes from the operator's choice, not from setCurrentIndex,
                // so PushValues does not set off a read-back.
                connect(combo, &QComboBox::activated, this, &CTrevanoDlg::OnCbnSelchange);
                widget = combo;
                break;
            }
            case ControlKind::Label:
                widget = new QLabel(text, this);
                break;
            case ControlKind::PushButton:
            case ControlKind::PushLikeCheckBox: {
                auto* button = new QPushButton(text, this);
                // Enter does not press whichever button comes first.
                button->setAutoDefault(false);
                button->setCheckable(control.kind == ControlKind::PushLikeCheckBox);
                widget = button;
                break;
            }
            case ControlKind::ReadOnlyEdit: {
                auto* edit = new QLineEdit(this);
                edit->setReadOnly(true);
                widget = edit;
                break;
            }
            case ControlKind::ListBox:
                // The log view already exists, because the station needed it in the constructor;
                // here it is just given its place.
                widget = m_lbLog;
                break;
        }
        widget->setGeometry(rect);
        widget->setProperty(kControlIdProperty, control.id);
        // Entries with kIdStatic stay without a name, so Control(kIdStatic) finds nothing.
        if (control.id != kIdStatic) {
            widget->setObjectName(ObjectNameFor(control.id));
        }
        // Chains each widget behind the one before it, so the template's order is also the order
        // of the Tab key.
        if (previous != nullptr) {
            setTabOrder(previous, widget);
        }
        previous = widget;
    }
    resize(ToPixels(QRect(QPoint(), kMainDialogSize), base).size());
    // Once every control is in place, so that a row can move along with what grows on it.
    for (QWidget* control : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        GrowToFitText(*control);
    }

    // These casts are not checked: the template must contain each of these ids, with the kind of
    // control that is named here.
    m_cbModel = static_cast<QComboBox*>(Control(kIdModel));
    m_cbPort = static_cast<QComboBox*>(Control(kIdPort));
    m_btnMount = static_cast<QPushButton*>(Control(kIdMount));
    m_btnMeasureBp = static_cast<QPushButton*>(Control(kIdMeasureBp));
    connect(static_cast<QPushButton*>(Control(kIdRefresh)), &QPushButton::clicked, this,
            &CTrevanoDlg::OnBnClickedRefresh);
    connect(static_cast<QPushButton*>(Control(kIdOpen)), &QPushButton::clicked, this,
            &CTrevanoDlg::OnBnClickedOpen);
    connect(static_cast<QPushButton*>(Control(kIdClose)), &QPushButton::clicked, this,
            &CTrevanoDlg::OnBnClickedClose);
    connect(m_btnMount, &QPushButton::clicked, this, &CTrevanoDlg::OnBnClickedMount);
    // Goes straight to the engine and pushes nothing; what the engine changes is shown at the next
    // PushValues.
    connect(m_btnMeasureBp, &QPushButton::clicked, this,
            [this] { m_engine.OnBnClickedMeasureBp(); });
    connect(static_cast<QPushButton*>(Control(kIdExit)), &QPushButton::clicked, this,
            &QDialog::reject);
}

// Linux window managers own the system menu: the About item lives in the context menu, with the
// steering panel, the trend chart and the log's export and copy.
void CTrevanoDlg::CreateMenu() {
    // Adding the action to the window itself makes its shortcut work while the menu is closed, and
    // ActionsContextMenu below lists the window's actions in the order they were added.
    const auto add = [this](const QString& text, const QKeySequence& shortcut) {
        auto* action = new QAction(text, this);
        action->setShortcut(shortcut);
        addAction(action);
        return action;
    };
    connect(add(tr("关于 Trevano(&A)..."), QKeySequence(Qt::Key_F1)), &QAction::triggered, this,
            &CTrevanoDlg::aboutRequested);
    connect(add(tr("控制面板(&P)..."), QKeySequence(Qt::CTRL | Qt::Key_P)), &QAction::triggered,
            this, &CTrevanoDlg::OnShowPanel);
    QAction* chart = add(tr("趋势图(&T)"), QKeySequence(Qt::CTRL | Qt::Key_T));
    chart->setCheckable(true);
    // The menu item shows and hides the chart, and the chart reports back when it is shown or
    // closed by other means. The circle ends by itself, because setChecked emits toggled only when
    // the state changes.
    connect(chart, &QAction::toggled, m_chart, &QWidget::setVisible);
    connect(m_chart, &CTrendChart::visibilityChanged, chart, &QAction::setChecked);
    connect(add(tr("保存日志(&S)..."), QKeySequence::Save), &QAction::triggered, this,
            &CTrevanoDlg::OnSaveLog);
    connect(add(tr("复制(&C)"), QKeySequence::Copy), &QAction::triggered, m_lbLog,
            &COperationLogView::CopySelection);
    addAction(CreateLanguageMenu()->menuAction());
    setContextMenuPolicy(Qt::ActionsContextMenu);
}

// Named in both languages, for whoever cannot read the one shown. The choice takes effect at the
// next start: the window's texts are made once.
QMenu* CTrevanoDlg::CreateLanguageMenu() {
    auto* menu = new QMenu(QStringLiteral("语言 / Language"), this);
    auto* choices = new QActionGroup(menu);
    // No command-line language is passed, so the check mark shows the saved choice, which can
    // differ from the language the window has now.
    const WindowLanguage saved = ChosenLanguage(std::nullopt, m_settings);
    const std::pair<WindowLanguage, const char*> languages[] = {
        {WindowLanguage::kChinese, "中文"},
        {WindowLanguage::kEnglish, "English"},
    };
    for (const auto& entry : languages) {
        const WindowLanguage language = entry.first;
        QAction* choice = menu->addAction(QString::fromUtf8(entry.second));
        choice->setCheckable(true);
        choice->setChecked(language == saved);
        // An action group is exclusive by default, so checking one language unchecks the other.
        choice->setActionGroup(choices);
        // The triggered signal comes from the operator's choice and not from setChecked, so
        // building the menu saves nothing.
        connect(choice, &QAction::triggered, this,
                [this, language] { SaveLanguage(m_settings, language); });
    }
    menu->addSeparator();
    menu->addAction(QStringLiteral("下次启动生效 / From the next start"))->setEnabled(false);
    return menu;
}

// Order matters here: the chart must exist before CreateMenu connects to it, the saved choices are
// loaded before they are shown, and the ticking starts last, when all that a tick refreshes is
// there.
void CTrevanoDlg::OnInitDialog() {
    m_panel = new CSteeringPanel(m_station.Controller(), this);
    m_chart = new CTrendChart(m_station.Controller(), this);
    connect(this, &CTrevanoDlg::stateChanged, m_panel, &CSteeringPanel::Refresh);
    connect(this, &CTrevanoDlg::stateChanged, m_chart, &CTrendChart::Sample);
    for (QWidget* window : std::initializer_list<QWidget*>{this, m_panel, m_chart}) {
        new CFramePacer(*window);
    }
    CreateMenu();

    setWindowIcon(ProgramIcon());

    // The list is filled in the order of g_ergoModels, so m_nModel serves as an index into both.
    for (const ErgoModel& model : g_ergoModels) {
        m_cbModel->addItem(FromUtf8(model.name));
    }
    GrowToFitText(*m_cbModel);
    m_engine.m_nModel = ReadModelSetting(m_settings);
    // Read before RefreshPorts, which passes this name to RefreshPortList together with the ports
    // found.
    m_strPort = m_settings.value(kPortKey).toString().toStdString();

    m_engine.m_bRamping = false;
    m_engine.m_nBpState = 0;
    m_engine.m_nBpPeak = 0;
    m_engine.m_nBpStep = 0;

    // Refilling the list loses its current index. PushValues sets it again from m_nPort, and
    // UpdateControls then enables the controls by the same index.
    RefreshPorts();
    PushValues();
    UpdateControls();

    m_station.StartTicking();
}

// QDialog's accept and reject both end here, so the Exit button, Escape, the window's close button
// and a quit requested through the station all save the settings before the dialog hides.
void CTrevanoDlg::done(int result) {
    OnDestroy();
    QDialog::done(result);
}

// Runs once, when the window closes or else when it is destroyed.
void CTrevanoDlg::OnDestroy() {
    // The exchange sets the flag and returns its old value, so the destructor's call after done()
    // returns here.
    if (std::exchange(m_destroyed, true)) {
        return;
    }
    m_station.TickTimer().Stop();
    ReadBackSelections();
    WriteModelSetting(m_settings, m_engine.m_nModel);
    // With nothing selected the index is -1, and the port saved earlier stays in the settings.
    if (m_nPort >= 0) {
        m_strPort = m_cbPort->itemText(m_nPort).toStdString();
        m_settings.setValue(kPortKey, QString::fromStdString(m_strPort));
    }
    m_settings.sync();
}

// The display follows through the station's ticked signal, which the constructor connects to
// ShowValues.
void CTrevanoDlg::OnTimer() { m_station.Tick(); }

// The window's own controls are updated first, then stateChanged lets the panel refresh and the
// chart take a sample.
void CTrevanoDlg::ShowValues() {
    PushValues();
    emit stateChanged();
}

// A command may put the rider on or off, so the button's caption is renewed as well, which a plain
// tick does not do.
void CTrevanoDlg::ShowCommandEffects() {
    ShowMountCaption();
    ShowValues();
}

// The click has already toggled the button, so the read-back puts the new state into m_bMounted
// before the engine acts on it. The push afterwards shows whatever the engine made of it.
void CTrevanoDlg::OnBnClickedMount() {
    ReadBackSelections();
    m_engine.OnBnClickedMount();
    ShowMountCaption();
    PushValues();
}

// The second caption may be the longer one: the button grows when it first shows it.
void CTrevanoDlg::ShowMountCaption() {
    // The template holds the other caption; the engine's texts are out of lupdate's sight.
    static_cast<void>(QT_TRANSLATE_NOOP("CTrevanoDlg", "不登"));
    // tr() takes a C string, so the engine's caption must end with a zero byte.
    m_btnMount->setText(tr(m_engine.MountCaption().data()));
    GrowToFitText(*m_btnMount);
}

// Takes the choice over at once; otherwise the PushValues of the next tick would set the list back
// to the old index.
void CTrevanoDlg::OnCbnSelchange() { ReadBackSelections(); }

void CTrevanoDlg::OnShowPanel() {
    m_panel->show();
    // show() does nothing for a panel that is already open, so raising and activating bring it to
    // the front.
    m_panel->raise();
    m_panel->activateWindow();
}

// An index of -1 leaves a list without a selection. The numbers come through the member pointers
// of kShownValues, so a further value needs an entry there and a read-only edit with that id.
void CTrevanoDlg::PushValues() {
    m_cbModel->setCurrentIndex(m_engine.m_nModel);
    m_cbPort->setCurrentIndex(m_nPort);
    for (const auto& [id, member] : kShownValues) {
        auto* edit = static_cast<QLineEdit*>(Control(id));
        const QString text = QString::number(m_engine.*member);
        // Leaves a selection the operator made in an unchanged value alone.
        if (edit->text() != text) {
            edit->setText(text);
        }
    }
    // setChecked does not emit clicked, so showing the state does not run OnBnClickedMount.
    m_btnMount->setChecked(m_engine.m_bMounted);
}

// currentIndex is -1 when nothing is selected, the case that OnBnClickedOpen and OnDestroy test
// for.
void CTrevanoDlg::ReadBackSelections() {
    m_engine.m_nModel = m_cbModel->currentIndex();
    m_nPort = m_cbPort->currentIndex();
    m_engine.m_bMounted = m_btnMount->isChecked();
}
