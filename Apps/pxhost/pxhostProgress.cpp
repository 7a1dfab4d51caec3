/*
 * Installs one of two observers on QPXSubProgress, or an empty one, and each formats the progress
 * it is handed onto stderr. Verbose output is tested first, so it gets plain lines even on a
 * terminal.
 */
#include "pxhostProgress.h"

#include <QByteArray>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "UI/QPXSubProgress.h"
#include "pxhostConsole.h"

namespace {

constexpr int barWidth = 30;

std::string barOf(const QPXSubProgress& progress) {
    const int steps = progress.getSteps();
    // Integer division rounds down: step 3 of 8 fills 3 * 30 / 8 = 11 characters and leaves 19
    // dashes. Zero steps shows a full bar instead of dividing by zero. Current must lie within 0
    // and steps, since both lengths become unsigned.
    const int filled = steps > 0 ? progress.getCurrent() * barWidth / steps : barWidth;
    return std::string(std::size_t(filled), '#') + std::string(std::size_t(barWidth - filled), '-');
}

void drawOnTerminal(const QPXSubProgress& progress, QPXSubProgress::Event event) {
    // "\r" and the erase-line code redraw the one line in place; at the end
    // the line is erased, so that the bar leaves nothing behind.
    if (event == QPXSubProgress::Event::Removed) {
        std::fputs("\r\033[2K", stderr);
        pxhostConsole::setProgressBarShown(false);
    } else {
        // Held in a local so that constData() stays valid through the fprintf.
        const QByteArray text = pxhostConsole::printable(progress.getText()).toUtf8();
        std::fprintf(stderr, "\r\033[2K[%s] %d/%d %s", barOf(progress).c_str(), progress.getCurrent(),
                     progress.getSteps(), text.constData());
        pxhostConsole::setProgressBarShown(true);
    }
    // The bar ends without a newline, so it is flushed explicitly instead of relying on the
    // stream's buffering.
    std::fflush(stderr);
}

void writeLine(const QPXSubProgress& progress, QPXSubProgress::Event event) {
    const QByteArray text = pxhostConsole::printable(progress.getText()).toUtf8();
    const char* what = event == QPXSubProgress::Event::Added     ? "started"
                       : event == QPXSubProgress::Event::Removed ? "finished"
                                                                 : "step";
    std::fprintf(stderr, "progress %s: %d/%d %s\n", what, progress.getCurrent(), progress.getSteps(),
                 text.constData());
}

} // namespace

void installProgressView() {
    if (pxhostConsole::verbose())
        QPXSubProgress::setObserver(writeLine);
    else if (isatty(fileno(stderr)))
        QPXSubProgress::setObserver(drawOnTerminal);
    else
        QPXSubProgress::setObserver(QPXSubProgress::Observer());
}
