#include "view/splitter_share.h"

#include <QList>
#include <QSplitter>
#include <QVariant>
#include <algorithm>

namespace orvane {

namespace {

// Splitter extent assumed before the splitter has a size of its own.
constexpr int kSplitterBase = 10000;
const char* const kPercentProperty = "orvanePercent";
const char* const kWatchedProperty = "orvanePercentWatched";

int PixelPercent(const QSplitter* splitter) {
    const QList<int> sizes = splitter->sizes();
    long long total = 0;
    for (int s : sizes) {
        total += s;
    }
    if (total <= 0) {
        return -1;
    }
    return static_cast<int>((100LL * sizes.front() + total / 2) / total);
}

} // namespace

int SplitterPercent(const QSplitter* splitter) {
    if (splitter == nullptr || splitter->count() < 2) {
        return 0;
    }
    // The share set, until the user drags the handle: the panes' minimum sizes may keep a
    // small splitter from showing it exactly, and it must not drift by rounding.
    const QVariant asked = splitter->property(kPercentProperty);
    if (asked.isValid()) {
        return asked.toInt();
    }
    return std::max(0, PixelPercent(splitter));
}

void SetSplitterPercent(QSplitter* splitter, int percent) {
    if (splitter == nullptr || splitter->count() < 2) {
        return;
    }
    percent = std::clamp(percent, 0, 100);
    splitter->setProperty(kPercentProperty, percent);
    if (!splitter->property(kWatchedProperty).isValid()) {
        splitter->setProperty(kWatchedProperty, true);
        // A drag of the handle makes the share what the user sees.
        QObject::connect(splitter, &QSplitter::splitterMoved, splitter, [splitter] {
            const int shown = PixelPercent(splitter);
            if (shown >= 0) {
                splitter->setProperty(kPercentProperty, shown);
            }
        });
    }
    const int extent =
        splitter->orientation() == Qt::Vertical ? splitter->height() : splitter->width();
    const int total = splitter->isVisible() && extent > 0 ? extent : kSplitterBase;
    const int first = static_cast<int>(static_cast<long long>(total) * percent / 100);
    QList<int> sizes(splitter->count(), 0);
    sizes[0] = first;
    sizes[1] = total - first;
    splitter->setSizes(sizes);
}

void ReapplySplitterPercent(QSplitter* splitter) {
    if (splitter == nullptr) {
        return;
    }
    const QVariant asked = splitter->property(kPercentProperty);
    if (asked.isValid()) {
        SetSplitterPercent(splitter, asked.toInt());
    }
}

} // namespace orvane
