// The DNS-SD advertisement seen by a real browser (avahi-browse) through a real avahi-daemon,
// both on a D-Bus of their own in private namespaces (tests/support/with-private-avahi.sh).
#include "HTTPServer.h"
#include "ServiceAdvertiser.h"
#include "SharingTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace qbtest;

namespace {

// Every other test keeps off the system bus; this one talks to its private daemon.
[[maybe_unused]] const bool kOnTheSystemBus = (::unsetenv("DBUS_SYSTEM_BUS_ADDRESS"), true);

// True when avahi-browse resolves "_quillbox._tcp" on `port`; tries for a few seconds.
bool BrowserSees(uint16_t port) {
  const std::string suffix = ";" + std::to_string(port) + ";";
  for (int attempt = 0; attempt < 8; ++attempt) {
    const std::string out = qbtest::Run("avahi-browse -rtpk _quillbox._tcp 2>/dev/null");
    for (const std::string& line : Split(out, '\n'))
      if (line.rfind("=;", 0) == 0 && line.find(";_quillbox._tcp;local;") != std::string::npos &&
          line.find(suffix) != std::string::npos)
        return true;
  }
  return false;
}

}  // namespace

TEST(SharingAdvertisement, BrowserSeesTheServiceOnItsPort) {
  TempDir dir;
  const uint16_t port = FreeTcpPort();
  testing::internal::CaptureStderr();
  auto server = std::make_unique<qb::HTTPServer>(port, nglPath(dir.path().c_str()), nglPath(dir.path().c_str()));
  ASSERT_TRUE(server->Init());
  const std::string console = testing::internal::GetCapturedStderr();
  EXPECT_EQ(console, "[HTTPd] Server Started on port " + std::to_string(port) + "\n");
  ASSERT_TRUE(server->Launch());
  EXPECT_TRUE(BrowserSees(port));

  // The advertisement outlives the server object; it ends with the process.
  server.reset();
  EXPECT_TRUE(BrowserSees(port));
}

TEST(SharingAdvertisement, RegistersOnce) {
  qb::ServiceAdvertiser advertiser(FreeTcpPort());
  EXPECT_TRUE(advertiser.Register());
  // The second call neither registers nor reports anything (the first may have met a name
  // conflict with an advertisement of this process).
  testing::internal::CaptureStderr();
  EXPECT_TRUE(advertiser.Register());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}
