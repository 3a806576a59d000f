/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The registry's instance list: what other processes serve in the socket directory, and what
 * this process registered.
 */

#include <fcntl.h>
#include <hidl/HostTransport.h>
#include <hidl/HostServiceRegistry.h>
#include <hidl/ServiceManagement.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/transport/TransportFixture.h"

namespace panelsquire_test {
namespace {

using ::android::hardware::getAllHalInstanceNames;
using ::vendor::orv::hardware::glintpad::panelsquire::V1_0::IPanelSquireCallback;

using Names = std::vector<std::string>;

class InstanceListTest : public TransportTest {
  protected:
    void TearDown() override {
        android::hardware::host::connectToSocketDir("");
        android::hardware::host::clearServiceRegistry();
        TransportTest::TearDown();
    }

    void touch(const std::string& name) {
        int fd = open(mDir.file("sockets/" + name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        close(fd);
    }
};

TEST_F(InstanceListTest, NamesServedSocketsAndLocalRegistrationsOnly) {
    const std::string descriptor = IPanelSquire::descriptor;
    // Near misses: a file that is no socket, a staging name, another interface's socket.
    touch(descriptor + "-notasocket");
    touch("." + descriptor + "-staged.new");
    android::base::unique_fd dir;
    ASSERT_EQ(0, android::hardware::transport::openServiceDir(mSocketDir, kNoGroup, &dir));
    android::base::unique_fd other;
    ASSERT_EQ(0, android::hardware::transport::listenAt(
                         dir.get(),
                         android::hardware::transport::socketName(IPanelSquireCallback::descriptor,
                                                                  "other"),
                         kNoGroup, &other));

    // Nothing of other processes before the process connects to a directory.
    EXPECT_EQ(Names{}, getAllHalInstanceNames(descriptor));
    android::hardware::host::connectToSocketDir(mSocketDir);
    EXPECT_EQ(Names{kInstance}, getAllHalInstanceNames(descriptor));

    ASSERT_EQ(android::OK, mService->registerAsService("local"));
    ASSERT_EQ(android::OK, mService->registerAsService(kInstance));
    EXPECT_EQ((Names{"local", kInstance}), getAllHalInstanceNames(descriptor));
    EXPECT_EQ(Names{"other"}, getAllHalInstanceNames(IPanelSquireCallback::descriptor));
}

TEST_F(InstanceListTest, DirectoryOthersCanWriteIsNotListed) {
    ASSERT_EQ(0, chmod(mSocketDir.c_str(), 0777));
    android::hardware::host::connectToSocketDir(mSocketDir);
    EXPECT_EQ(Names{}, getAllHalInstanceNames(IPanelSquire::descriptor));
    chmod(mSocketDir.c_str(), 0700);
}

}  // namespace
}  // namespace panelsquire_test
