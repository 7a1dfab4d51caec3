#include "pxhostProgress.h"

#include <QByteArray>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "QPXSubProgress.h"

namespace {

constexpr int barWidth = 30;

std::string barOf(const QPXSubProgress& progress) {
    const int steps = progress.getSteps();
    const int filled = steps > 0 ? progress.getCurrent() * barWidth / steps : barWidth;
    return std::string(std::size_t(filled), '#') + std::string(std::size_t(barWidth - filled), '-');
}

void drawOnTerminal(const QPXSubProgress& progress, QPXSubProgress::Event event) {
    const QByteArray text = progress.getText().toUtf8();
    // "\r" and the erase-line code redraw the one line in place.
    std::fprintf(stderr, "\r\033[2K[%s] %d/%d %s", barOf(progress).c_str(), progress.getCurrent(),
                 progress.getSteps(), text.constData());
    if (event == QPXSubProgress::Event::Removed)
        std::fputc('\n', stderr);
    std::fflush(stderr);
}

void writeLine(const QPXSubProgress& progress, QPXSubProgress::Event event) {
    const QByteArray text = progress.getText().toUtf8();
    const char* what = event == QPXSubProgress::Event::Added     ? "started"
                       : event == QPXSubProgress::Event::Removed ? "finished"
                                                                 : "step";
    std::fprintf(stderr, "progress %s: %d/%d %s\n", what, progress.getCurrent(), progress.getSteps(),
                 text.constData());
}

} // namespace

void installProgressView() {
    if (isatty(fileno(stderr)))
        QPXSubProgress::setObserver(drawOnTerminal);
    else
        QPXSubProgress::setObserver(writeLine);
}
