#include "UI/QPXSubProgress.h"

#include <algorithm>

namespace {
QPXSubProgress::Observer& observer() {
    static auto* current = new QPXSubProgress::Observer; // progress may end during shutdown
    return *current;
}
} // namespace

QPXSubProgress::QPXSubProgress(const QString& text, int steps) : text(text), steps(std::max(steps, 0)) {
    notify(*this, Event::Added);
}

QPXSubProgress::~QPXSubProgress() {
    notify(*this, Event::Removed);
}

void QPXSubProgress::increase(int by) {
    if (by <= 0)
        return;
    current = std::min(steps, current + by);
    notify(*this, Event::Advanced);
}

void QPXSubProgress::setObserver(Observer newObserver) {
    observer() = std::move(newObserver);
}

void QPXSubProgress::notify(const QPXSubProgress& progress, Event event) {
    // A copy, so that an observer may replace itself while it runs.
    Observer current = observer();
    if (current)
        current(progress, event);
}
