#include "MirroredSession.h"
#include "Support/X11/X11TestSupport.h"

#include "Support/XvfbServer.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>
#include <memory>

namespace amb::test {

namespace {

MirrorDisplays displays;

// Per test program: a guest display and a host display of its own, a window manager on the host display, and
// one widget application drawing there. The agent and its apps inherit the guest display.
class MirroringEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        guest_ = std::make_unique<XvfbServer>(140, 159);
        host_ = std::make_unique<XvfbServer>(140, 159);
        manager_ = std::make_unique<WindowManager>(host_->name());
        displays = {guest_->name(), host_->name()};
        hostName_ = host_->name();
        argv_ = {name_, platformFlag_, platform_, displayFlag_, hostName_.data(), nullptr};
        app_ = std::make_unique<QApplication>(argc_, argv_.data());
        ::setenv("DISPLAY", guest_->name().c_str(), 1);
    }

    void TearDown() override
    {
        app_.reset();
        manager_.reset();
        host_.reset();
        guest_.reset();
    }

private:
    std::unique_ptr<XvfbServer> guest_;
    std::unique_ptr<XvfbServer> host_;
    std::unique_ptr<WindowManager> manager_;
    std::string hostName_;
    char name_[24] = "AmbrelMirroringTests";
    char platformFlag_[10] = "-platform";
    char platform_[4] = "xcb";
    char displayFlag_[9] = "-display";
    std::vector<char*> argv_;
    int argc_ = 5;
    std::unique_ptr<QApplication> app_;
};

const auto* const environment = testing::AddGlobalTestEnvironment(new MirroringEnvironment);

} // namespace

const MirrorDisplays& mirrorDisplays()
{
    return displays;
}

} // namespace amb::test
