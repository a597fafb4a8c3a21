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

} // namespace

int SplitterPercent(const QSplitter* splitter) {
    if (splitter == nullptr || splitter->count() < 2) {
        return 0;
    }
    const QList<int> sizes = splitter->sizes();
    long long total = 0;
    for (int s : sizes) {
        total += s;
    }
    if (total <= 0) {
        return splitter->property(kPercentProperty).toInt();
    }
    return static_cast<int>((100LL * sizes.front() + total / 2) / total);
}

void SetSplitterPercent(QSplitter* splitter, int percent) {
    if (splitter == nullptr || splitter->count() < 2) {
        return;
    }
    percent = std::clamp(percent, 0, 100);
    splitter->setProperty(kPercentProperty, percent);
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
