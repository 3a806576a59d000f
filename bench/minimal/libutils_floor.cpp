/*
 * Copyright 2026 The PanelSquire Authors
 *
 * minimal_packet_size's call from a C++ program that links libutils and holds one sp<>, as
 * every client of the interface must: the start-up cost of libutils and what it loads
 * (libbacktrace, and with it 7z.so's thousands of relocations), with nothing of ours.
 *   minimal_libutils_floor SOCKET_DIR
 */

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <utils/RefBase.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

struct Connection : android::RefBase {
    int fd = -1;
    ~Connection() override {
        if (fd >= 0) close(fd);
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const int dir = open(argv[1], O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return 3;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    snprintf(address.sun_path, sizeof(address.sun_path),
             "/proc/self/fd/%d/vendor.orv.hardware.glintpad.panelsquire@1.0::IPanelSquire-"
             "PanelSquireService",
             dir);
    android::sp<Connection> connection = new Connection;
    connection->fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (connect(connection->fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        return 3;
    }
    const uint32_t request[4] = {8, 0, 0, 0};
    if (send(connection->fd, request, sizeof(request), MSG_NOSIGNAL) != sizeof(request)) return 3;
    uint8_t reply[64];
    if (recv(connection->fd, reply, sizeof(reply), 0) < 24) return 1;
    uint32_t size;
    memcpy(&size, reply + 20, sizeof(size));
    printf("packetSize: %u\nok: true\n", size);
    return 0;
}
