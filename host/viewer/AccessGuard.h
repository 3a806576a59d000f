/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Who may talk to the viewer. The page shows the panel's data, so a request is served only
 * when it carries the random token printed with the viewer's address and names the loopback
 * address with the viewer's own port as its Host. The token keeps other local users out; the
 * Host check keeps out web sites that rebind a name of theirs to 127.0.0.1.
 */

#ifndef PANELSQUIRE_HOST_VIEWER_ACCESSGUARD_H
#define PANELSQUIRE_HOST_VIEWER_ACCESSGUARD_H

#include <string>

namespace panelsquire {
namespace viewer {

class AccessGuard {
  public:
    // Bytes of randomness in a token; it is written as twice as many hex digits.
    static constexpr size_t kTokenBytes = 24;

    // A fresh token from the kernel's random source. False when none could be had.
    bool generate();
    // For tests: a guard with a known token.
    void setToken(const std::string& token) { mToken = token; }
    void setPort(int port) { mPort = port; }
    int port() const { return mPort; }

    const std::string& token() const { return mToken; }

    // Compares in time that does not depend on where the texts differ.
    bool tokenMatches(const std::string& offered) const;
    // "127.0.0.1:PORT" or "localhost:PORT" (a browser may send either for a loopback page).
    bool hostAllowed(const std::string& host) const;

  private:
    std::string mToken;
    int mPort = 0;
};

}  // namespace viewer
}  // namespace panelsquire

#endif  // PANELSQUIRE_HOST_VIEWER_ACCESSGUARD_H
