#include "ui/TrendChart.h"

#include <QChart>
#include <QChartView>
#include <QGraphicsScene>
#include <QLineSeries>
#include <QScatterSeries>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <cmath>
#include <utility>

#include "control/Controller.h"
#include "ui/TrendThinning.h"

namespace {

// Scenarios, `status` and the operator count one simulated second per tick, whatever its period.
constexpr std::int64_t kMsPerTick = 1000;
constexpr double kMsPerMinute = 60'000.0;
constexpr double kShortestSpanMinutes = 10.0;
constexpr std::int32_t kAxisStep = 50;
constexpr std::int32_t kLoadAxisMin = 100;
constexpr std::int32_t kRateAxisMin = 200;
constexpr qreal kMarkerSize = 9.0;

// The theme's own colours repeat between line and scatter series, so the legend could not tell
// systolic from set load: each trend has its own colour, and the pressures their own shapes too.
struct TrendStyle {
    const char* name;
    QRgb colour;
    bool marker;
    QScatterSeries::MarkerShape shape;
    bool onLoadAxis;
};

constexpr auto kLine = QScatterSeries::MarkerShapeCircle;

constexpr std::array<TrendStyle, CTrendChart::kTrendCount> kStyles{{
    {QT_TRANSLATE_NOOP("CTrendChart", "设定功率 (W)"), 0x1f4e9c, false, kLine, true},
    {QT_TRANSLATE_NOOP("CTrendChart", "实际功率 (W)"), 0x2aa0d8, false, kLine, true},
    {QT_TRANSLATE_NOOP("CTrendChart", "心率 (bpm)"), 0xd62728, false, kLine, false},
    {QT_TRANSLATE_NOOP("CTrendChart", "踏频 (r/min)"), 0x2ca02c, false, kLine, false},
    {QT_TRANSLATE_NOOP("CTrendChart", "收缩压 (mmHg)"), 0x8e44ad, true,
     QScatterSeries::MarkerShapeTriangle, false},
    {QT_TRANSLATE_NOOP("CTrendChart", "舒张压 (mmHg)"), 0xe67e22, true,
     QScatterSeries::MarkerShapeRectangle, false},
}};

// The time axis' ends rounded out to a step of 1, 2 or 5 times a power of ten minutes, at most
// ten steps over the span: the axis then moves in steps instead of at every redraw, and each
// move of an axis makes the chart lay out every curve again.
struct TimeRange {
    double from;
    double to;
    int ticks;
    bool operator==(const TimeRange&) const = default;
};

TimeRange NiceTimeRange(double oldest, double newest) {
    constexpr double kMostSteps = 10;
    const double span = newest - oldest;
    double step = std::pow(10.0, std::floor(std::log10(span / kMostSteps)));
    for (const double factor : {1.0, 2.0, 5.0, 10.0}) {
        if (span <= kMostSteps * step * factor) {
            step *= factor;
            break;
        }
    }
    const double from = std::floor(oldest / step) * step;
    const double to = std::ceil(newest / step) * step;
    return {from, to, static_cast<int>(std::lround((to - from) / step)) + 1};
}

// The axis' top: a round number above the largest value, never below `least`.
std::int32_t AxisTop(std::int32_t largest, std::int32_t least) {
    return std::max(least, (largest / kAxisStep + 1) * kAxisStep);
}

QValueAxis* MakeAxis(const QString& title, const char* format) {
    auto* axis = new QValueAxis;
    axis->setTitleText(title);
    axis->setLabelFormat(QLatin1String(format));
    return axis;
}

}  // namespace

CTrendChart::CTrendChart(const CController& controller, QWidget* parent)
    : QWidget(parent, Qt::Window),
      m_controller(controller),
      m_chart(new QChart),
      m_time(MakeAxis(tr("模拟时间 (min)"), "%.0f")),
      m_load(MakeAxis(tr("功率 (W)"), "%d")),
      m_rates(MakeAxis(QStringLiteral("bpm · r/min · mmHg"), "%d")),
      m_ticks(controller.Ticks()) {
    setWindowTitle(tr("趋势图"));
    setObjectName(QStringLiteral("trendChart"));
    m_chart->addAxis(m_time, Qt::AlignBottom);
    m_chart->addAxis(m_load, Qt::AlignLeft);
    m_chart->addAxis(m_rates, Qt::AlignRight);
    m_chart->legend()->setAlignment(Qt::AlignBottom);
    for (std::size_t trend = 0; trend < kTrendCount; ++trend) {
        const TrendStyle& style = kStyles[trend];
        QXYSeries* series = nullptr;
        if (style.marker) {
            auto* scatter = new QScatterSeries;
            scatter->setMarkerSize(kMarkerSize);
            scatter->setMarkerShape(style.shape);
            scatter->setBorderColor(QColor(style.colour));
            scatter->setPointLabelsVisible(true);
            scatter->setPointLabelsFormat(QStringLiteral("@yPoint"));
            scatter->setPointLabelsClipping(false);
            series = scatter;
        } else {
            series = new QLineSeries;
        }
        series->setName(tr(style.name));
        series->setColor(QColor(style.colour));
        m_chart->addSeries(series);
        series->attachAxis(m_time);
        series->attachAxis(style.onLoadAxis ? m_load : m_rates);
        m_series[trend] = series;
    }
    m_time->setRange(0, kShortestSpanMinutes);
    m_load->setRange(0, kLoadAxisMin);
    m_rates->setRange(0, kRateAxisMin);

    auto* view = new QChartView(m_chart, this);
    view->setRenderHint(QPainter::Antialiasing, false);
    // The curves change shape at every redraw: keeping a spatial index of them costs more than
    // it saves for a handful of items.
    view->scene()->setItemIndexMethod(QGraphicsScene::NoIndex);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    resize(900, 500);

    connect(&m_redraw, &QTimer::timeout, this, &CTrendChart::Redraw);
    m_redraw.start(kRedrawMs);
}

void CTrendChart::Sample() {
    const std::uint64_t ticks = m_controller.Ticks();
    if (ticks == m_ticks) {
        return;
    }
    m_simulatedMs += static_cast<std::int64_t>(ticks - m_ticks) * kMsPerTick;
    m_ticks = ticks;
    const double minutes = static_cast<double>(m_simulatedMs) / kMsPerMinute;
    const CSimulator& engine = m_controller.Engine();

    const bool measuring = engine.m_nBpState != 0;
    if (m_measuring && !measuring) {
        Add(kSystolic, minutes, engine.m_nSystolic);
        Add(kDiastolic, minutes, engine.m_nDiastolic);
    }
    m_measuring = measuring;

    Add(kSetLoad, minutes, engine.m_nSetPower);
    Add(kLoad, minutes, engine.m_nActualPower);
    Add(kHeartRate, minutes, engine.m_nHeartRate);
    Add(kCadence, minutes, engine.m_nCadence);
}

void CTrendChart::Add(Trend trend, double minutes, std::int32_t value) {
    m_pending[trend].append(QPointF(minutes, value));
    std::int32_t& largest = kStyles[trend].onLoadAxis ? m_loadMax : m_rateMax;
    largest = std::max(largest, value);
}

void CTrendChart::Redraw() {
    const int columns = static_cast<int>(m_chart->plotArea().width());
    if (columns == m_columns &&
        std::all_of(m_pending.begin(), m_pending.end(),
                    [](const QList<QPointF>& points) { return points.isEmpty(); })) {
        return;
    }
    m_columns = columns;
    const double now = static_cast<double>(m_simulatedMs) / kMsPerMinute;
    const double oldest = std::max(0.0, now - static_cast<double>(kKeptMs) / kMsPerMinute);
    const double newest = std::max(now, oldest + kShortestSpanMinutes);
    for (std::size_t trend = 0; trend < kTrendCount; ++trend) {
        QList<QPointF>& points = m_points[trend];
        points.append(m_pending[trend]);
        m_pending[trend].clear();
        const auto kept =
            std::find_if(points.begin(), points.end(),
                         [oldest](const QPointF& point) { return point.x() >= oldest; });
        points.erase(points.begin(), kept);
        // One change for the chart instead of a removal and an addition, each redrawing it;
        // more than a few points per pixel column would only cost drawing time.
        m_series[trend]->replace(
            kStyles[trend].marker ? points : ThinToColumns(points, oldest, newest, columns));
    }
    const TimeRange time = NiceTimeRange(oldest, newest);
    if (time != TimeRange{m_time->min(), m_time->max(), m_time->tickCount()}) {
        m_time->setRange(time.from, time.to);
        m_time->setTickCount(time.ticks);
    }
    for (const auto& [axis, top] : {std::pair{m_load, AxisTop(m_loadMax, kLoadAxisMin)},
                                    std::pair{m_rates, AxisTop(m_rateMax, kRateAxisMin)}}) {
        if (axis->max() != top) {
            axis->setMax(top);
        }
    }
}

void CTrendChart::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    emit visibilityChanged(true);
}

void CTrendChart::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    emit visibilityChanged(false);
}
