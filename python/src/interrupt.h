// interrupt.h - running engine work without the GIL, and stopping it on
// Ctrl+C.
#ifndef PM_PYTHON_INTERRUPT_H
#define PM_PYTHON_INTERRUPT_H

#include <atomic>
#include <functional>

namespace pmpy {

// Remembers the interpreter's main thread (called when the module is
// imported).
void rememberMainThread();

// Runs work() with the GIL released; called with the GIL held. On the main
// thread, where Python runs signal handlers, work runs on a thread of its
// own while this one calls the handlers every few milliseconds: when one
// raises (KeyboardInterrupt for Ctrl+C), cancel is set, work is waited for
// and the handler's exception is raised. Elsewhere work runs here. An
// exception thrown by work is thrown again here.
void runReleased(std::atomic<bool>& cancel, const std::function<void()>& work);

}  // namespace pmpy

#endif
