#include "app/aside_runner.h"

#include "app/form_view.h"
#include "util/thread_name.h"

namespace vistorra {

AsideRunner::~AsideRunner()
{
    joinAbandoned();
}

void AsideRunner::joinAbandoned()
{
    for (std::thread& worker : abandoned_) {
        worker.join();
    }
    abandoned_.clear();
}

bool AsideRunner::run(FormView& view, AsideWork what, std::function<void()> work)
{
    const std::shared_ptr<AsideWait> wait = view.makeAsideWait(what);
    if (!wait) {
        work();
        return true;
    }
    const char* name = what == AsideWork::Count ? kCountThreadName : kPreparationThreadName;
    std::thread worker([wait, name, work = std::move(work)] {
        // Named, so that it shows in the system's tools (and the checks in scripts/ find it).
        nameThisThread(name);
        work();
        wait->wake();
    });
    if (wait->wait()) {
        worker.join();
        return true;
    }
    abandoned_.push_back(std::move(worker));
    return false;
}

} // namespace vistorra
