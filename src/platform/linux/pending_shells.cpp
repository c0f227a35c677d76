// Stand-ins until the desktop shells land: no session has a shell yet, so every change fails
// its shell step and the change operation gives up after its bound.
#include "platform/linux/shells.h"

#include <cstdlib>

namespace vistorra {
namespace {

class NoShellFactory final : public DesktopShellFactory {
public:
    std::shared_ptr<DesktopShell> create() override { throw ShellError("no desktop shell for this session"); }
};

} // namespace

DesktopKind detectDesktop(const EnvironmentReader&)
{
    return DesktopKind::Unknown;
}

std::unique_ptr<DesktopShellFactory> makeShellFactory(DesktopKind)
{
    return std::make_unique<NoShellFactory>();
}

std::unique_ptr<DesktopShellFactory> makeSessionShellFactory()
{
    return makeShellFactory(detectDesktop([](const char* name) {
        const char* value = std::getenv(name);
        return std::string(value ? value : "");
    }));
}

} // namespace vistorra
