#include <QApplication>
#include <dlfcn.h>

#include <gtest/gtest.h>

// The 3D view's tests need widgets and a real OpenGL context, so they run
// in an X server of their own (run-in-xvfb.sh) with a QApplication.
int main(int argc, char** argv) {
    // Mesa unloads its software renderer at exit, before the leak check runs;
    // kept loaded, what it leaves behind is named by its library and can be
    // told apart from what is ours.
    for (const char* driver : {"/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", "/usr/lib/dri/swrast_dri.so"})
        if (dlopen(driver, RTLD_LAZY | RTLD_NODELETE))
            break;
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
