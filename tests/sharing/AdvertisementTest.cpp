// The DNS-SD advertisement seen by a real browser (avahi-browse) through a real avahi-daemon,
// both on a D-Bus of their own in private namespaces (tests/support/with-private-avahi.sh). Each
// test runs in a process and beside a daemon of its own: an advertisement lasts as long as its
// process, and a second one of the same name in one process would only meet a name conflict.
#include "HTTPServer.h"
#include "ServiceAdvertiser.h"
#include "SharingTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <vector>

using namespace qbtest;

namespace {

// Every other test keeps off the system bus; this one talks to its private daemon.
[[maybe_unused]] const bool kOnTheSystemBus = (::unsetenv("DBUS_SYSTEM_BUS_ADDRESS"), true);

// The ports of the "_quillbox._tcp" services that avahi-browse resolves now, one per
// advertisement seen.
std::vector<uint16_t> Browse() {
  std::vector<uint16_t> ports;
  // =;interface;protocol;name;type;domain;host;address;port;txt
  for (const std::string& line : Split(qbtest::Run("avahi-browse -rtpk _quillbox._tcp 2>/dev/null"), '\n')) {
    const std::vector<std::string> f = Split(line, ';');
    if (f.size() >= 9 && f[0] == "=" && f[4] == "_quillbox._tcp" && f[5] == "local")
      ports.push_back(uint16_t(std::stoi(f[8])));
  }
  return ports;
}

// The same, once an advertisement has had a few seconds to appear.
std::vector<uint16_t> BrowsedPorts() {
  std::vector<uint16_t> ports;
  for (int attempt = 0; attempt < 8 && ports.empty(); ++attempt) ports = Browse();
  return ports;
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
  EXPECT_EQ(BrowsedPorts(), std::vector<uint16_t>{port});

  // The advertisement outlives the server object; it ends with the process.
  server.reset();
  EXPECT_EQ(BrowsedPorts(), std::vector<uint16_t>{port});
}

// A second Register neither registers again nor reports anything: the browser sees one service,
// on the advertiser's port, and it is gone once that one registration is withdrawn (a second one,
// of the same name and port, would look the same to the browser but outlive it).
TEST(SharingAdvertisement, RegistersOnce) {
  const uint16_t port = FreeTcpPort();
  qb::ServiceAdvertiser advertiser(port);
  testing::internal::CaptureStderr();
  EXPECT_TRUE(advertiser.Register());
  EXPECT_TRUE(advertiser.Register());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_EQ(BrowsedPorts(), std::vector<uint16_t>{port});
  advertiser.Unregister();
  EXPECT_TRUE(WaitFor([] { return Browse().empty(); }, std::chrono::seconds(10)));
}
