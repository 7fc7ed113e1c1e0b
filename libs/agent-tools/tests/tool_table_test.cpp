// The table's own shape: one row per name, aliases that lead to a tool, parameter keys and page
// words that the readers can take apart.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "agent-tools/tool_table.h"

using namespace agent_tools;

namespace {
bool is_key(std::string_view k) {
  static const std::regex key("[A-Za-z][A-Za-z0-9_]*");
  return std::regex_match(k.begin(), k.end(), key);
}
}  // namespace

TEST(ToolTable, OneRowPerNameAndAliasesLeadToATool) {
  std::set<std::string_view> names;
  for (const Tool& t : tools()) {
    EXPECT_TRUE(names.insert(t.name).second) << t.name << " has two rows";
    EXPECT_EQ(find_tool(t.name), &t) << t.name;
    if (!t.alias_of.empty()) {
      const Tool* to = find_tool(t.alias_of);
      ASSERT_NE(to, nullptr) << t.name << " -> " << t.alias_of;
      EXPECT_TRUE(to->alias_of.empty()) << t.name << " -> " << t.alias_of << " -> " << to->alias_of;
    }
    // Checked types carry no keys; the keys are checked only with Params.
    EXPECT_FALSE(t.has(Checked) && t.has(Params)) << t.name;
    if (!t.has(Params)) EXPECT_TRUE(t.params.empty()) << t.name;
    for (auto k : param_keys(t)) EXPECT_TRUE(is_key(k)) << t.name << ": \"" << k << "\"";
  }
  EXPECT_EQ(find_tool("Trim_clip"), nullptr);
  EXPECT_EQ(find_tool("trim_clip "), nullptr);
  const Tool* roll = find_tool("roll_edit");
  ASSERT_NE(roll, nullptr);
  EXPECT_EQ(param_keys(*roll), (std::vector<std::string_view>{"elementId1", "elementId2", "time"}));
}

TEST(ToolTable, PageWordsNameKeysInTheFormsThePageFills) {
  static const std::regex hole(R"(\{([#+=]?)([^}]*)\})");
  for (const Tool& t : tools()) {
    if (t.page.empty()) continue;
    const std::string page(t.page);
    for (auto it = std::sregex_iterator(page.begin(), page.end(), hole); it != std::sregex_iterator(); ++it)
      EXPECT_TRUE(is_key((*it)[2].str())) << t.name << ": " << it->str();
    // Every brace opens or closes a hole: no stray one reaches the panel.
    EXPECT_EQ(std::regex_replace(page, hole, "").find_first_of("{}"), std::string::npos) << t.name;
  }
}

TEST(ToolTable, ThePageGetsTheRowsWithWords) {
  const std::string json = tool_table_json();
  EXPECT_EQ(json.front(), '[');
  EXPECT_NE(json.find(R"({"name":"set_opacity","page":"Opacity {#opacity}"})"), std::string::npos) << json;
  EXPECT_EQ(json.find("trim_clip"), std::string::npos);
}
