#pragma once
// A listing that holds at a gate, as a folder on a stalled network or FUSE mount does, until
// the test opens it; other folders list at once.

#include <string>

#include "platform/directory_lister.h"
#include "support/gate.h"

namespace vistorra::testing {

class GatedLister final : public DirectoryLister, public Gate {
public:
    GatedLister(DirectoryLister& inner, std::string heldFolder) : inner_(inner), held_(std::move(heldFolder)) {}

    void list(const std::string& folder, FunctionRef<Visit(std::string_view name)> visit) override
    {
        if (folder == held_) {
            pass();
        }
        inner_.list(folder, visit);
    }
    std::optional<FileStamp> stamp(const std::string& path) override { return inner_.stamp(path); }

private:
    DirectoryLister& inner_;
    std::string held_;
};

} // namespace vistorra::testing
