// The "reading {file name}" status hook that most log plugins use.
#include <gtest/gtest.h>

#include "plugins/plugin.h"
#include "plugins/tail/tail_fixture.h"

namespace quorrel {
namespace {

using namespace testing_tail;

TEST(TailStatusReadingPath, SetsTheFileNameAsAnOkStatus) {
    TempFolder dir;
    Bus bus;
    PluginContext context{dir.path(), Json::object(), Json::object(), "poe", bus, ObsClient(),
                          SettingsHandle{"poe", ConfigStore(dir.path(), Config{})}, ActionRegistry()};
    TailStatusHook hook = tail_status_reading_path(context);
    context.id = "changed";  // the hook holds its own copy
    hook(dir / "Client.txt");
    auto statuses = bus_snapshot(bus).statuses;
    ASSERT_EQ(statuses.count("poe"), 1u);
    EXPECT_EQ(statuses["poe"].message, "reading Client.txt");
    EXPECT_TRUE(statuses["poe"].ok);

    hook(dir / "bad\xFFname.log");
    EXPECT_EQ(bus_snapshot(bus).statuses["poe"].message, "reading bad\xEF\xBF\xBDname.log");
    hook(fs::path("/"));
    EXPECT_EQ(bus_snapshot(bus).statuses["poe"].message, "reading ");
}

}  // namespace
}  // namespace quorrel
