// Stand-ins until the session-bus shells land: their desktops get no shell object, so a change
// fails its shell step and is retried within its bound.
#include "platform/linux/dbus_shells.h"

namespace vistorra {
namespace {

class PendingShellFactory final : public DesktopShellFactory {
public:
    std::shared_ptr<DesktopShell> create() override { throw ShellError("no desktop shell for this desktop yet"); }
};

} // namespace

std::unique_ptr<DesktopShellFactory> makeGnomeShellFactory(DesktopKind)
{
    return std::make_unique<PendingShellFactory>();
}

std::unique_ptr<DesktopShellFactory> makeXfceShellFactory()
{
    return std::make_unique<PendingShellFactory>();
}

std::unique_ptr<DesktopShellFactory> makePlasmaShellFactory()
{
    return std::make_unique<PendingShellFactory>();
}

} // namespace vistorra
