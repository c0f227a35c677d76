#pragma once
// Running work on a thread of its own while the user-interface thread goes on handling events,
// for every front end: the runner owns the thread, the front end only its event loop's wait.

#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace vistorra {

class FormView;

// What runs aside; each kind has its thread's name.
enum class AsideWork {
    Count,       // the count of the pictures (and a change's pick)
    Preparation, // the preparation of Orravist.bmp
    ShellStep,   // a desktop shell's step that may run aside
};

// The names of the threads, as the system's tools show them.
inline constexpr const char* kCountThreadName = "count";
inline constexpr const char* kPreparationThreadName = "preparation";

// The user-interface thread's side of one wait, made by the front end for each piece of work.
class AsideWait {
public:
    virtual ~AsideWait() = default;
    // Called once on the worker's thread when the work has ended, possibly before wait() began.
    virtual void wake() = 0;
    // Handles the user interface's events until wake() has come (true), or until the program is
    // ending (false).
    virtual bool wait() = 0;
};

class AsideRunner {
public:
    AsideRunner() = default;
    AsideRunner(const AsideRunner&) = delete;
    AsideRunner& operator=(const AsideRunner&) = delete;
    // Waits for the work left running: a program that must not wait for it ends the process
    // first (endProgram).
    ~AsideRunner();

    // Runs work to its end on a thread of its own, named after what, while view's wait
    // handles events; true when it ended. False when the program is ending and no longer waits: the work
    // may still run then, so it must own everything it uses. A view without a wait (no user
    // interface) has the work run here.
    bool run(FormView& view, AsideWork what, std::function<void()> work);
    // Whether some work was left running when the program began to end.
    bool workAbandoned() const { return !abandoned_.empty(); }

private:
    std::vector<std::thread> abandoned_;
};

} // namespace vistorra
