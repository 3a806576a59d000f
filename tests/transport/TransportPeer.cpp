/*
 * Copyright 2026 The PanelSquire Authors
 *
 * A client process for the transport tests: transport_peer DIR INSTANCE MODE [COUNT].
 *   open               calls open once; exit 0 when it answered 0
 *   register-and-wait  open, then COUNT registerCallback calls, prints "ready", waits to die
 *   refetch-and-wait   open and registerCallback, drops the proxy, fetches the service again
 *                      and calls open through it, prints "ready", waits to die
 *   as-nobody          drops to uid/gid 65534, then calls open: exit 0 when the call failed
 *                      with a dead object (refused), 3 when it could not connect, 1 if served
 */

#include <grp.h>
#include <hidl/HostTransport.h>
#include <unistd.h>
#include <vendor/orv/hardware/glintpad/panelsquire/1.0/IPanelSquire.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using ::android::sp;
using ::vendor::orv::hardware::glintpad::panelsquire::V1_0::IPanelSquire;
using ::vendor::orv::hardware::glintpad::panelsquire::V1_0::IPanelSquireCallback;

namespace {

class Token : public IPanelSquireCallback {};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: transport_peer DIR INSTANCE MODE [COUNT]\n");
        return 2;
    }
    std::string mode = argv[3];
    if (mode == "as-nobody") {
        const gid_t nobody = 65534;
        if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0) {
            perror("transport_peer: dropping to nobody");
            return 2;
        }
    }

    android::hardware::host::connectToSocketDir(argv[1]);
    sp<IPanelSquire> service = IPanelSquire::getService(argv[2]);
    if (service == nullptr) return 3;

    ::android::hardware::Return<int32_t> opened = service->open();
    if (mode == "as-nobody") {
        if (opened.isOk()) return 1;
        return opened.isDeadObject() ? 0 : 4;
    }
    if (!opened.isOk() || int32_t(opened) != 0) return 1;
    if (mode == "open") return 0;

    if (mode == "register-and-wait") {
        int count = argc > 4 ? atoi(argv[4]) : 1;
        sp<IPanelSquireCallback> token = new Token();
        for (int i = 0; i < count; ++i) {
            ::android::hardware::Return<int32_t> linked = service->registerCallback(token);
            if (!linked.isOk() || int32_t(linked) != 0) return 1;
        }
        printf("ready\n");
        fflush(stdout);
        for (;;) pause();
    }
    if (mode == "refetch-and-wait") {
        sp<IPanelSquireCallback> token = new Token();
        ::android::hardware::Return<int32_t> linked = service->registerCallback(token);
        if (!linked.isOk() || int32_t(linked) != 0) return 1;
        service.clear();
        service = IPanelSquire::getService(argv[2]);
        if (service == nullptr) return 3;
        opened = service->open();
        if (!opened.isOk() || int32_t(opened) != 0) return 1;
        printf("ready\n");
        fflush(stdout);
        for (;;) pause();
    }
    return 2;
}
