#pragma once

#include <QList>
#include <QPointF>
#include <QTimer>
#include <QWidget>
#include <array>
#include <cstddef>
#include <cstdint>

class CController;
class QChart;
class QValueAxis;
class QXYSeries;

// The curves of the test over simulated time (minutes): set and actual load, heart rate and
// cadence, and each blood-pressure result as two markers labelled with their values. One tick is
// one simulated second. Ticks are sampled as they come, but the chart is redrawn at most every
// kRedrawMs of wall time, so a 1 ms tick costs no repaint per tick.
// Each curve is drawn with at most two points per pixel column of the plot.
class CTrendChart final : public QWidget {
    Q_OBJECT

public:
    enum Trend : std::size_t { kSetLoad, kLoad, kHeartRate, kCadence, kSystolic, kDiastolic };
    static constexpr std::size_t kTrendCount = 6;
    static constexpr int kRedrawMs = 500;
    // Simulated time the chart keeps.
    static constexpr std::int64_t kKeptMs = 2LL * 60 * 60 * 1000;

    explicit CTrendChart(const CController& controller, QWidget* parent = nullptr);

    const QXYSeries& Series(Trend trend) const { return *m_series[trend]; }
    const QValueAxis& TimeAxis() const { return *m_time; }

public slots:
    // Takes what the ticks since the last call brought.
    void Sample();
    // Hands the points sampled so far to the chart.
    void Redraw();

signals:
    void visibilityChanged(bool visible);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void Add(Trend trend, double minutes, std::int32_t value);

    const CController& m_controller;
    QChart* m_chart;
    std::array<QXYSeries*, kTrendCount> m_series{};
    // What the series show, and what has come since they were last given it.
    std::array<QList<QPointF>, kTrendCount> m_points;
    std::array<QList<QPointF>, kTrendCount> m_pending;
    // Width of the plot in pixels when the series were last given their points.
    int m_columns = 0;
    QValueAxis* m_time;
    QValueAxis* m_load;
    QValueAxis* m_rates;
    QTimer m_redraw;
    std::uint64_t m_ticks = 0;
    std::int64_t m_simulatedMs = 0;
    bool m_measuring = false;
    std::int32_t m_loadMax = 0;
    std::int32_t m_rateMax = 0;
};
