// A race on purpose, for the thread checker to report: two threads share one
// QString without a lock; one writes its characters, the other copies them
// with Qt, whose copy runs inside QtCore. The stress area runs this program
// under ThreadSanitizer and expects the report, which shows that the
// suppressions of the test runs let a race inside QtCore through.
#include <QString>
#include <atomic>
#include <cstdio>
#include <thread>

int main() {
    QString shared(4096, QChar('a'));
    QChar* chars = shared.data(); // detached now, so the writes never reallocate
    const int size = shared.size();
    std::atomic<bool> go{false};
    std::thread writer([&] {
        while (!go.load()) {
        }
        for (int round = 0; round < 2000; ++round)
            for (int k = 0; k < size; k += 64)
                chars[k] = QChar('a' + round % 26);
    });
    std::thread reader([&] {
        while (!go.load()) {
        }
        unsigned sum = 0;
        for (int round = 0; round < 2000; ++round) {
            const QString copy(shared.constData(), size);
            sum += copy.at(size - 64).unicode();
        }
        std::printf("read %u\n", sum);
    });
    go.store(true);
    writer.join();
    reader.join();
    return 0;
}
