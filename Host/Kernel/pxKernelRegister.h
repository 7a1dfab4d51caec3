#pragma once

#include <functional>

// A static registrar: a module builds one per thing it registers at kernel
// start. The kernel runs every registrar's function once per start.
class pxKernelRegister {
public:
    explicit pxKernelRegister(std::function<void()> function);
    ~pxKernelRegister();

    // Runs, in construction order, every registrar not run since the last
    // resetRun(); registrars built while this runs are run too.
    static void runAll();
    // Marks every registrar as not run; the kernel does this at shutdown so
    // that the next start registers everything anew.
    static void resetRun();

    bool hasRun() const;

private:
    pxKernelRegister(const pxKernelRegister&) = delete;
    pxKernelRegister& operator=(const pxKernelRegister&) = delete;

    std::function<void()> m_function;
    bool m_run = false;
};
