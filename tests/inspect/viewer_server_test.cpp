#include "inspect/viewer_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

#include "support/http_get.h"
#include "support/test_support.h"
#include "trn/trn_test_writer.h"

namespace dunecast {
namespace {

using testing::MakeTestTerrain;

using Reply = testing::HttpReply;

Reply Get(const std::string& address, int port, const std::string& target) {
  return testing::HttpGet(address, port, target);
}

// An IPv4 address of this machine other than loopback, if it has one.
std::string OtherAddress() {
  ifaddrs* list = nullptr;
  // If the interfaces cannot be listed, the empty result makes the caller skip the test rather
  // than fail it.
  if (getifaddrs(&list) != 0) return "";
  std::string found;
  for (ifaddrs* a = list; a && found.empty(); a = a->ifa_next) {
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, text, sizeof text);
    // rfind at position 0 is a prefix test, so every 127.x.x.x address is passed over; the loop
    // ends at the first other IPv4 address.
    if (std::string(text).rfind("127.", 0) != 0) found = text;
  }
  freeifaddrs(list);
  return found;
}

class ViewerServerTest : public ::testing::Test {
 protected:
  void Start() {
    // Default options; the port in use is read back through port() and never assumed.
    Result<std::unique_ptr<ViewerServer>> opened = ViewerServer::Open(trn_, {});
    ASSERT_TRUE(opened.ok()) << opened.message();
    server_ = std::move(*opened);
    // Run serves until stopped, so it needs its own thread; the lambda captures this, which is
    // safe only because TearDown joins the thread before the fixture goes away.
    thread_ = std::thread([this] { server_->Run(); });
  }
  void TearDown() override {
    // Stop has to come before join, or join would wait on a Run that never returns; server_ is
    // null when Start failed or was never called.
    if (server_) server_->Stop();
    if (thread_.joinable()) thread_.join();
  }
  Reply Ask(const std::string& target) { return Get("127.0.0.1", server_->port(), target); }

  testing::TempDir dir_;
  // Members initialise in declaration order, so dir_ has to be declared before trn_, which writes
  // into it.
  std::string trn_ =
      dir_.WriteBytes("t.trn", testing::WriteTestTrn(MakeTestTerrain(48, 32, testing::Hills)));
  std::unique_ptr<ViewerServer> server_;
  std::thread thread_;
};

TEST_F(ViewerServerTest, ServesItsRoutesAndNothingElse) {
  Start();
  ASSERT_EQ(server_->url(), "http://127.0.0.1:" + std::to_string(server_->port()) + "/");
  const Reply page = Ask("/");
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("\"served\":true"), std::string::npos);
  const Reply chunk = Ask("/chunk/1");
  EXPECT_EQ(chunk.status, 200);
  EXPECT_EQ(chunk.body.substr(0, 4), "DCC1");
  // Many to a request, each after its length; a node that does not exist has length 0.
  const Reply chunks = Ask("/chunks?n=1,99999");
  EXPECT_EQ(chunks.status, 200);
  // For example, a 100-byte chunk gives 4 + 100 + 4 = 108 bytes.
  ASSERT_EQ(chunks.body.size(), 4 + chunk.body.size() + 4);
  EXPECT_EQ(chunks.body.substr(4, chunk.body.size()), chunk.body);
  EXPECT_EQ(Ask("/generation").body, "1");
  EXPECT_NE(Ask("/tree").body.find("\"root\""), std::string::npos);
  // Plain, encoded and dotted traversals, the .trn's own name, a node this 48-wide terrain lacks,
  // a negative node and a non-number: none of them may match a route.
  for (const char* outside :
       {"/../etc/passwd", "/..%2f..%2fetc%2fpasswd", "/%2e%2e/%2e%2e/etc/passwd", "/etc/passwd",
        "//etc/passwd", "/t.trn", "/chunk/7", "/chunk/-1", "/chunk/1/../../t.trn", "/chunk/x"}) {
    SCOPED_TRACE(outside);
    EXPECT_EQ(Ask(outside).status, 404);
  }
}

TEST_F(ViewerServerTest, ListensOnLoopbackOnly) {
  Start();
  EXPECT_EQ(Ask("/generation").status, 200);
  const std::string other = OtherAddress();
  if (other.empty()) GTEST_SKIP() << "this machine has no address but loopback";
  // -1 rather than any HTTP status: no answer may come from the machine's other address.
  EXPECT_EQ(Get(other, server_->port(), "/generation").status, -1) << other;
}

TEST_F(ViewerServerTest, AReloadServesTheRebuiltFileUnderANewGeneration) {
  Start();
  const std::string before = Ask("/tree").body;
  // A wider terrain in place of the old one, put there as a build does: renamed over it.
  const auto replace = [&](const std::string& path) {
    // rename puts the new file under the same name, so Reload rereads the path the server was
    // opened with.
    ASSERT_EQ(std::rename(path.c_str(), trn_.c_str()), 0);
  };
  replace(
      dir_.WriteBytes("new.trn", testing::WriteTestTrn(MakeTestTerrain(64, 32, testing::Hills))));
  ASSERT_TRUE(server_->Reload().ok());
  EXPECT_EQ(Ask("/generation").body, "2");
  EXPECT_NE(Ask("/tree").body, before);
  // Node 8 exists only in the 64-wide terrain, so a 200 proves the new tree is the one served.
  EXPECT_EQ(Ask("/chunk/8").status, 200);  // a node only the new file has
  // A file that cannot be read leaves the last one in use.
  replace(dir_.Write("bad.trn", "not a terrain"));
  EXPECT_FALSE(server_->Reload().ok());
  EXPECT_EQ(Ask("/generation").body, "2");
  EXPECT_EQ(Ask("/chunk/8").status, 200);
}

TEST(ViewerServerOpenTest, RefusesAnUnreadableFileAndAnAddressInUse) {
  testing::TempDir dir;
  EXPECT_FALSE(ViewerServer::Open(dir.Write("bad.trn", "x"), {}).ok());
  const std::string trn =
      dir.WriteBytes("t.trn", testing::WriteTestTrn(MakeTestTerrain(16, 16, testing::Hills)));
  Result<std::unique_ptr<ViewerServer>> first = ViewerServer::Open(trn, {});
  ASSERT_TRUE(first.ok()) << first.message();
  ViewerServerOptions same;
  // first stays alive and keeps listening, so this port is taken when the second Open tries it.
  same.port = (*first)->port();
  const Result<std::unique_ptr<ViewerServer>> second = ViewerServer::Open(trn, same);
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.message(), "cannot listen on 127.0.0.1 port " + std::to_string(same.port));
}

}  // namespace
}  // namespace dunecast
