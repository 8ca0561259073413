// The editor tests run on the main thread, which is the framework's message thread for them. They
// need an X display (ctest runs them through tests/with-display.sh, which starts Xvfb when no display
// is set).
//
// A test program is no framework application, so the framework installs no X error handler, and
// Xlib's default handler ends the process on any X error (a bare Xvfb without a window manager
// lacks some of the atoms that top-level windows such as alert boxes set). The tests install a
// handler that ignores X errors before anything talks to the display.
//
// Each test process gets its own temporary folder, as in the processor tests: ctest runs the tests
// as parallel processes, and drag-export files are named from a fixed prefix. Screenshots still go
// to the system's temporary folder (CANTIVO_SCREENSHOT_DIR) so they outlive the process.

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <dlfcn.h>
#include <unistd.h>

namespace
{

int ignoreXError (void*, void*) { return 0; }

void installXErrorHandler()
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        return;

    // Loaded for the life of the process: the handler stays installed in it.
    if (auto* x11 = dlopen ("libX11.so.6", RTLD_NOW | RTLD_GLOBAL))
    {
        using Handler = int (*) (void*, void*);
        using SetHandler = Handler (*) (Handler);

        if (auto set = reinterpret_cast<SetHandler> (dlsym (x11, "XSetErrorHandler")))
            set (ignoreXError);
    }
}

} // namespace

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    installXErrorHandler();
    const juce::ScopedJuceInitialiser_GUI framework;

    const auto systemTemp = juce::File::getSpecialLocation (juce::File::tempDirectory);
    const auto ownTemp = systemTemp.getChildFile ("cantivo_editor_tests_" + juce::String ((int) ::getpid()));
    ::setenv ("CANTIVO_SCREENSHOT_DIR", systemTemp.getFullPathName().toRawUTF8(), 1);

    if (ownTemp.createDirectory())
        ::setenv ("TMPDIR", ownTemp.getFullPathName().toRawUTF8(), 1);

    const int result = RUN_ALL_TESTS();

    ownTemp.deleteRecursively();
    return result;
}
