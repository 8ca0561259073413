#pragma once

// Makes X errors non-fatal in a test program. A console process is no framework application, so the
// framework installs no X error handler, and Xlib's default one ends the process on any X error (a
// bare Xvfb without a window manager lacks some of the atoms that top-level windows set). Does
// nothing without a display or without libX11. Call it on the main thread before anything talks to
// the display.

#include <juce_core/juce_core.h>

#include <dlfcn.h>

namespace cantivo_test
{

inline int ignoreXError (void*, void*) { return 0; }

inline void installXErrorHandler()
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

} // namespace cantivo_test
